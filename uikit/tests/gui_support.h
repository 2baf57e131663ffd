#pragma once
// Helpers of the window tests: letting the event loop run until a condition holds, reading pixels of the
// X screen (what the server shows, after GTK drew), solid-colour strips written as BMP files, and
// ImageMagick's compare as the judge of a screen region.

#include "uikit/skin_records.h"

#include <functional>
#include <string>
#include <vector>
#include <wx/colour.h>
#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/modalhook.h>

class wxDialog;
class wxWindow;

// Calls `entered` with each dialog as its ShowModal starts, while this lives (a modal dialog hook). A look at
// IsModal() from an event queued to the dialog (CallAfter) can miss a dialog whose job ended at once: GTK
// gives timers precedence over the idle time that delivers such events, and on a loaded machine the
// dialog's end came first.
class OnShowModal : public wxModalDialogHook {
public:
    explicit OnShowModal(std::function<void(wxDialog*)> entered);
    ~OnShowModal() override;

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    std::function<void(wxDialog*)> m_entered;
};

// Runs the event loop until `done` holds or `ms` pass; returns done(). The default bound is generous: a state
// reached returns at once, and a loaded machine may keep a window, a worker or a started program from
// running for seconds.
bool WaitUntil(const std::function<bool()>& done, int ms = 30000);
// Runs the event loop for `ms`.
void Pump(int ms);
// A real click (wxUIActionSimulator) near the left middle of a control: a check box's box, a button's face.
void ClickControl(wxWindow* control);

// The colour the screen shows at a screen point.
wxColour ScreenPixel(wxPoint at);
// A screen region.
wxImage ScreenRegion(const wxRect& rect);
// Waits until the screen shows `colour` at `at` (within 8 per channel); false after the time.
bool WaitForPixel(wxPoint at, const wxColour& colour, int ms = 30000);
bool NearColour(const wxColour& a, const wxColour& b, int tolerance = 8);

// A horizontal strip of `colours.size()` solid frames of w x h, saved as a 24-bit BMP under the test's
// temp folder; returns the path.
std::string WriteSolidStrip(const std::string& name, const std::vector<wxColour>& colours, int w, int h);
std::string WriteImage(const std::string& name, const wxImage& image);
std::string TempDir();

// ImageMagick's count of differing pixels (-metric AE, fuzz in percent) between two image files; -1 when
// compare cannot run.
long CompareImages(const std::string& a, const std::string& b, int fuzz_percent = 3);
// ImageMagick's count of differing pixels between what the screen shows in `area` of `window` (client
// coordinates) and the same-sized part of the picture file at `origin` (ImageMagick reads and crops the
// file itself); -1 when either side cannot be had. `name` names the two files under TempDir().
long CompareScreenWithPicture(wxWindow* window, const wxRect& area, const std::string& picture,
                              wxPoint origin, const std::string& name);

// How a text is drawn, which decides how a screenshot is prepared before OCR reads it.
enum class TextInk {
    DarkOnLight, // read as it is (enlarged, grey)
    LightOnDark, // white text on a blue skin: the red channel negated and thresholded first (the region must
                 // hold no light page around the blue)
};
// Tesseract's Korean and English reading (tesseract-ocr-kor) of the one line of text the screen shows in
// `rect` (screen coordinates), as UTF-8 with every space and line end taken out. The screenshot and the
// prepared picture stay under TempDir() as `name`.png and `name`-ocr.png. Empty when tesseract cannot run.
std::string ReadScreenText(const wxRect& rect, TextInk ink, const std::string& name);
// Whether OCR's reading `read` (as ReadScreenText gives it) holds `wanted` (UTF-8; its spaces are ignored):
// some substring of `read` is at most `wanted`'s length / 3 characters of edit away (OCR confuses a
// syllable now and then, and reads "Qv" as "0"; a caption that is not drawn at all is far away).
bool ReadTextHolds(const std::string& read, const std::string& wanted);

// A caption a window shows: where (screen coordinates), its text (UTF-8) and how it is drawn.
struct ScreenCaption {
    wxRect rect;
    std::string text;
    TextInk ink = TextInk::DarkOnLight;
};
// Saves what the screen shows of `window` as the PNG file `screenshot` (for a person to look at), then reads
// each caption back by OCR where it is drawn. Returns one line for each caption OCR did not find there (its
// text and what was read; a caption with no text is one too): empty when every caption reads back. Each
// caption's own shots stay under TempDir() as `name`-N.png and `name`-N-ocr.png.
std::vector<std::string> UnreadCaptions(wxWindow* window, const std::vector<ScreenCaption>& captions,
                                        const std::string& screenshot, const std::string& name);
// The skinned label among the descendants of `parent` that holds `cp949` (its text as the program set it),
// nullptr when none does: a window's caption found by what it says, without an accessor of its own.
wxWindow* FindSkinStatic(wxWindow* parent, const std::string& cp949);
