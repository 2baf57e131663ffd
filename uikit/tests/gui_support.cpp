/*
 * Drives real controls and checks what reaches the X screen, not what the toolkit believes it
 * drew. Pumping helpers keep the event loop turning while a test waits or clicks, since nothing is
 * painted or delivered otherwise. Screen grabs feed pixel checks, ImageMagick comparisons and
 * Tesseract readings, with the pictures in between kept in one temp folder per process. Text read
 * back is matched loosely, because recognition makes mistakes. Failures of the external tools come
 * back as -1 or an empty string, so callers can tell them from a result.
 */
#include "gui_support.h"

#include "uikit/skin_static.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/string.h>
#include <wx/uiaction.h>
#include <wx/window.h>

namespace {

// A connection of its own, opened on first use and shared by later grabs. If it cannot be opened,
// the null pointer is remembered too and not retried.
Display* ScreenDisplay() {
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

} // namespace

// Runs the event loop for about `ms` milliseconds. The body comes before the time check, so even 0
// gives one pass. `Yield(true)` returns quietly if a yield is already under way.
void Pump(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
}

// Clicks at half the height and at most 10 pixels from the left: a 200 x 24 control is clicked at
// (10, 12), a 12 pixel wide one at x = 6. The pump after the move lets the control see the pointer
// arrive before the button goes down; the one after the click lets its handlers run.
void ClickControl(wxWindow* control) {
    const wxSize size = control->GetSize();
    wxUIActionSimulator sim;
    sim.MouseMove(control->GetScreenPosition() + wxPoint(std::min(size.x / 2, 10), size.y / 2));
    Pump(50);
    sim.MouseClick();
    Pump(150);
}

// Tests the condition before the clock, so a condition already true succeeds even with `ms` 0, and
// one that comes true during the last sleep still counts.
bool WaitUntil(const std::function<bool()>& done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Copies part of the root window, so it shows whatever is on top there. An invalid image means no
// display, an empty rectangle or a failed grab; callers check `IsOk`. The rectangle must lie
// within the screen, as X refuses a grab that reaches outside it.
wxImage ScreenRegion(const wxRect& rect) {
    Display* display = ScreenDisplay();
    if (!display || rect.width <= 0 || rect.height <= 0)
        return wxImage();
    XSync(display, False);
    XImage* shot =
        XGetImage(display, DefaultRootWindow(display), rect.x, rect.y, static_cast<unsigned>(rect.width),
                  static_cast<unsigned>(rect.height), AllPlanes, ZPixmap);
    if (!shot)
        return wxImage();
    wxImage image(rect.width, rect.height);
    for (int y = 0; y < rect.height; ++y)
        for (int x = 0; x < rect.width; ++x) {
            const unsigned long p = XGetPixel(shot, x, y);
            // The shifts expect red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: pixel
            // 0x336699 gives 0x33, 0x66, 0x99.
            image.SetRGB(x, y, static_cast<unsigned char>((p & shot->red_mask) >> 16),
                         static_cast<unsigned char>((p & shot->green_mask) >> 8),
                         static_cast<unsigned char>(p & shot->blue_mask));
        }
    XDestroyImage(shot);
    return image;
}

wxColour ScreenPixel(wxPoint at) {
    const wxImage image = ScreenRegion(wxRect(at, wxSize(1, 1)));
    if (!image.IsOk())
        return wxColour();
    return wxColour(image.GetRed(0, 0), image.GetGreen(0, 0), image.GetBlue(0, 0));
}

// Each channel is compared on its own, bounds included: with tolerance 8, 100 matches 108 but not
// 109. An invalid colour, as `ScreenPixel` gives after a failed grab, matches nothing, so
// `WaitForPixel` simply keeps trying.
bool NearColour(const wxColour& a, const wxColour& b, int tolerance) {
    return a.IsOk() && b.IsOk() && std::abs(a.Red() - b.Red()) <= tolerance &&
           std::abs(a.Green() - b.Green()) <= tolerance && std::abs(a.Blue() - b.Blue()) <= tolerance;
}

bool WaitForPixel(wxPoint at, const wxColour& colour, int ms) {
    return WaitUntil([&] { return NearColour(ScreenPixel(at), colour); }, ms);
}

// The folder is made once, on the first call, and nothing here removes it. The process id keeps
// parallel runs from overwriting each other's pictures.
std::string TempDir() {
    static const std::string dir = [] {
        std::string d =
            (std::filesystem::temp_directory_path() / ("uikit_gui_" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

std::string WriteImage(const std::string& name, const wxImage& image) {
    // The PNG handler stands in for the whole set: if it is missing, the image handlers have not
    // been registered yet.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxInitAllImageHandlers();
    const std::string path = TempDir() + "/" + name;
    const wxString ext = wxString(name).AfterLast('.').Lower();
    image.SaveFile(wxString::FromUTF8(path), ext == "png" ? wxBITMAP_TYPE_PNG : wxBITMAP_TYPE_BMP);
    return path;
}

// Places the colours side by side as frames of equal size: three colours at 20 x 10 give a 60 x 10
// strip, with the third frame starting at x = 40.
std::string WriteSolidStrip(const std::string& name, const std::vector<wxColour>& colours, int w, int h) {
    wxImage strip(w * static_cast<int>(colours.size()), h);
    for (std::size_t i = 0; i < colours.size(); ++i)
        strip.SetRGB(wxRect(static_cast<int>(i) * w, 0, w, h), colours[i].Red(), colours[i].Green(),
                     colours[i].Blue());
    return WriteImage(name, strip);
}

// Returns how many pixels differ by more than the fuzz, or -1 if the comparison could not be made.
// `compare` prints the count on standard error, hence the redirection into the pipe.
long CompareImages(const std::string& a, const std::string& b, int fuzz_percent) {
    const std::string command =
        "compare -metric AE -fuzz " + std::to_string(fuzz_percent) + "% '" + a + "' '" + b + "' null: 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[128] = {};
    // One byte less than the zeroed buffer is read, so the text stays terminated for `strtol`.
    const std::size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
    const int status = pclose(pipe);
    // `compare` exits with 0 for equal and 1 for different pictures; both carry a valid count, and
    // higher codes are errors.
    if (n == 0 || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 1))
        return -1;
    return std::strtol(buffer, nullptr, 10);
}

// `area` is in the window's client coordinates, `origin` in the picture's pixels. An area of 100 x
// 20 with origin (5, 7) is cut as `100x20+5+7`; `+repage` then drops the remembered offset so that
// both pictures start at (0, 0).
long CompareScreenWithPicture(wxWindow* window, const wxRect& area, const std::string& picture,
                              wxPoint origin, const std::string& name) {
    const wxRect onScreen(window->ClientToScreen(area.GetPosition()), area.GetSize());
    const std::string shot = WriteImage(name + "-screen.png", ScreenRegion(onScreen));
    const std::string part = TempDir() + "/" + name + "-picture.png";
    const std::string crop = "convert '" + picture + "' -crop " + std::to_string(area.width) + "x" +
                             std::to_string(area.height) + "+" + std::to_string(origin.x) + "+" +
                             std::to_string(origin.y) + " +repage '" + part + "' 2>/dev/null";
    if (std::system(crop.c_str()) != 0)
        return -1;
    return CompareImages(shot, part);
}

namespace {

// Splits text into characters without white space. The matching below then counts a wrong Hangul
// syllable as one error, not as up to three wrong bytes.
std::u32string CodePoints(const std::string& utf8) {
    std::u32string out;
    const wxString text = wxString::FromUTF8(utf8);
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
        const wxUniChar c = *it;
        if (!wxIsspace(c))
            out.push_back(static_cast<char32_t>(c.GetValue()));
    }
    return out;
}

} // namespace

std::string ReadScreenText(const wxRect& rect, TextInk ink, const std::string& name) {
    const std::string shot = WriteImage(name + ".png", ScreenRegion(rect));
    const std::string prepared = TempDir() + "/" + name + "-ocr.png";
    // Tesseract reads dark text on a light ground, at about 30 px a line: the skins' 12 px texts are enlarged
    // three times. Blue grounds have little red and white text all of it, so the negated red channel turns
    // them into dark text on white.
    const std::string prepare =
        ink == TextInk::DarkOnLight
            ? "convert '" + shot + "' -colorspace Gray -resize 300% '" + prepared + "'"
            : "convert '" + shot + "' -channel R -separate +channel -negate -threshold 35% -resize 300% '" +
                  prepared + "'";
    if (std::system((prepare + " 2>/dev/null").c_str()) != 0)
        return {};
    // One line of text (page segmentation mode 7); one thread, as its own threads only slow a small picture.
    FILE* pipe = popen(
        ("OMP_THREAD_LIMIT=1 tesseract '" + prepared + "' - -l kor+eng --psm 7 2>/dev/null").c_str(), "r");
    if (!pipe)
        return {};
    std::string text;
    char buffer[512];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
        text.append(buffer, n);
    pclose(pipe);
    std::string out;
    // Dropping single bytes cannot damage Korean text: these ASCII values never occur inside a
    // multi-byte UTF-8 character.
    for (char c : text)
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\f')
            out.push_back(c);
    return out;
}

// Accepts a reading in which the wanted text occurs with up to a third of its characters wrong,
// rounded down: 8 characters allow 2 errors, 2 allow none. For "abc" in "xabd" the best distance
// is 1, and 3 / 3 = 1, so it holds.
bool ReadTextHolds(const std::string& read, const std::string& wanted) {
    const std::u32string text = CodePoints(read);
    const std::u32string want = CodePoints(wanted);
    if (want.empty())
        return true;
    // Sellers' approximate substring match: the edit distance of `want` to the best substring of `text`.
    std::vector<std::size_t> prev(want.size() + 1), cur(want.size() + 1);
    // Before any text is read, matching the first `i` wanted characters costs `i` insertions.
    for (std::size_t i = 0; i <= want.size(); ++i)
        prev[i] = i;
    std::size_t best = want.size();
    for (char32_t c : text) {
        // Zero cost for the empty prefix lets a match begin at any position; taking the minimum
        // over the last column below lets it end at any position.
        cur[0] = 0;
        for (std::size_t i = 1; i <= want.size(); ++i)
            cur[i] = std::min({prev[i] + 1, cur[i - 1] + 1, prev[i - 1] + (want[i - 1] == c ? 0 : 1)});
        best = std::min(best, cur[want.size()]);
        std::swap(prev, cur);
    }
    return best <= want.size() / 3;
}

// Returns one message for each caption that could not be read, so an empty result means success.
// The caption rectangles are screen coordinates, as they go straight to the grab.
std::vector<std::string> UnreadCaptions(wxWindow* window, const std::vector<ScreenCaption>& captions,
                                        const std::string& screenshot, const std::string& name) {
    std::vector<std::string> unread;
    if (!screenshot.empty()) {
        std::filesystem::create_directories(std::filesystem::path(screenshot).parent_path());
        ScreenRegion(wxRect(window->ClientToScreen(wxPoint(0, 0)), window->GetClientSize()))
            .SaveFile(wxString::FromUTF8(screenshot), wxBITMAP_TYPE_PNG);
    }
    int n = 0;
    for (const ScreenCaption& caption : captions) {
        // The number goes up for each caption, also for an empty one, so a picture's suffix is the
        // caption's index in the list.
        const std::string shot = name + "-" + std::to_string(n++);
        // An empty wanted text would match any reading, so it is reported here and not passed on.
        if (caption.text.empty()) {
            unread.push_back(shot + ": no text to look for");
            continue;
        }
        const std::string read = ReadScreenText(caption.rect, caption.ink, shot);
        if (!ReadTextHolds(read, caption.text))
            unread.push_back(caption.text + ": read \"" + read + "\" (" + shot + ".png)");
    }
    return unread;
}

// Searches depth first, testing a child before its own children, and returns the first label whose
// stored bytes equal `cp949`; the text is not converted, so the caller must pass that encoding.
wxWindow* FindSkinStatic(wxWindow* parent, const std::string& cp949) {
    for (wxWindow* child : parent->GetChildren()) {
        if (auto* label = dynamic_cast<CSkinStatic*>(child); label && label->GetText() == cp949)
            return label;
        if (wxWindow* found = FindSkinStatic(child, cp949))
            return found;
    }
    return nullptr;
}

// The hook is active for the lifetime of this object, so a test keeps it in scope around the call
// that opens the dialog.
OnShowModal::OnShowModal(std::function<void(wxDialog*)> entered) : m_entered(std::move(entered)) {
    Register();
}

OnShowModal::~OnShowModal() {
    Unregister();
}

// Runs before the dialog's own loop starts, so the callback has to arrange later work, such as a
// timer, and must not wait for the dialog.
int OnShowModal::Enter(wxDialog* dialog) {
    m_entered(dialog);
    return wxID_NONE; // the dialog shows as it would without the hook
}

void OnShowModal::Exit(wxDialog*) {}
