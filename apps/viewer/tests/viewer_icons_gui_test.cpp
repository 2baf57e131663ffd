// The files' own icons on the installed programs, start-up and ActiveX pages, in the frame under Xvfb, on
// a target made by targetgen holding a copy of Wine's notepad.exe (an icon) and of kernel32.dll (none):
// each row that names the program shows its icon, pixel for pixel as ImageMagick reads the icon the
// viewer took from the file; a row whose file has none shows its category image.
#include "command_output.h"
#include "common/file_facts.h"
#include "gui_support.h"
#include "platform/path.h"
#include "platform/target.h"
#include "qv_paths.h"
#include "targetgen/targetgen.h"
#include "temp_folder.h"
#include "viewer/navigation.h"
#include "viewer_frame.h"
#include "viewer_list.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <wx/image.h>
#include <wx/imaglist.h>

namespace {

namespace stdfs = std::filesystem;

constexpr const char* kWineLibraries = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows";
constexpr char kControl[] = "{3B5C1E2A-7D4F-4C1B-9A0E-5F2D6C8B1A33}";

std::string Description() {
    const std::string unit =
        std::string("HKLM\\Software\\Microsoft\\Code Store Database\\Distribution Units\\") + kControl;
    return std::string("dir C:\\QvIcons\n"
                       "[HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QvIconApp]\n"
                       "DisplayName = sz:QvIcon App\n"
                       "DisplayIcon = sz:\"C:\\QvIcons\\app.exe\",0\n"
                       "[HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QvIconPlain]\n"
                       "DisplayName = sz:QvIcon Plain\n"
                       "DisplayIcon = sz:C:\\QvIcons\\plain.dll\n"
                       "[HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
                       "QvIconRun = sz:\"C:\\QvIcons\\app.exe\" /tray\n"
                       "QvIconPlainRun = sz:rundll32.exe C:\\QvIcons\\plain.dll,Start\n") +
           "[" + unit + "\\Contains\\Files]\n" + "\"C:\\QvIcons\\ctl.ocx\" = sz:\n" + "[HKCR\\CLSID\\" +
           kControl + "]\n" + "@ = sz:QvIcon Control\n" + "[HKCR\\CLSID\\" + kControl +
           "\\InprocServer32]\n" + "@ = sz:C:\\QvIcons\\ctl.ocx\n";
}

// Every opaque pixel of an .ico as ImageMagick reads it: (x, y) -> "r,g,b".
std::map<std::pair<int, int>, std::string> OpaquePixels(const stdfs::path& ico) {
    std::map<std::pair<int, int>, std::string> pixels;
    std::istringstream lines(
        qv_viewer_test::CommandOutput("convert 'ico:" + ico.string() + "' -depth 8 txt:- 2>/dev/null"));
    std::string line;
    // "8,8: (255,255,255,255)  #FFFFFFFF  white"
    while (std::getline(lines, line)) {
        int x = 0, y = 0, r = 0, g = 0, b = 0, a = 0;
        if (std::sscanf(line.c_str(), "%d,%d: (%d,%d,%d,%d)", &x, &y, &r, &g, &b, &a) == 6 && a == 255)
            pixels[{x, y}] = std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b);
    }
    return pixels;
}

class ViewerIcons : public ::testing::Test {
protected:
    void SetUp() override {
        if (!stdfs::exists(std::string(kWineLibraries) + "/notepad.exe"))
            GTEST_SKIP() << "Wine's libraries are not installed";
        auto description = targetgen::parse_description(Description());
        ASSERT_TRUE(description) << description.error().message();
        auto built = targetgen::build_target(*description, m_target.string(), {});
        ASSERT_TRUE(built) << built.error().message();
        const stdfs::path folder = m_target / "drive_c/QvIcons";
        for (const auto& [from, to] :
             {std::pair{"notepad.exe", "app.exe"}, std::pair{"notepad.exe", "ctl.ocx"},
              std::pair{"kernel32.dll", "plain.dll"}})
            stdfs::copy_file(stdfs::path(kWineLibraries) / from, folder / to);
        setenv("WINEPREFIX", m_target.c_str(), 1);

        // The oracle: the icon the viewer takes from the program, read by ImageMagick.
        auto target = qv::platform::target::Target::open(m_target.string());
        ASSERT_TRUE(target);
        qv::platform::path::Resolver resolver(std::move(*target));
        const auto icon = common::GetFileIcon(resolver, "C:\\QvIcons\\app.exe");
        ASSERT_FALSE(icon.empty());
        const stdfs::path ico = m_folder.path() / "app.ico";
        std::ofstream(ico, std::ios::binary)
            .write(reinterpret_cast<const char*>(icon.data()), static_cast<std::streamsize>(icon.size()));
        m_pixels = OpaquePixels(ico);
        ASSERT_GT(m_pixels.size(), 16u) << "ImageMagick read no icon";
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
            wxImage::AddHandler(new wxPNGHandler);

        m_frame = new CViewerFrame(ViewerOptions{});
        m_frame->SetPosition(wxPoint(0, 0));
        m_frame->Show();
        ASSERT_TRUE(WaitUntil([&] { return Idle(); }, 20000));
    }
    void TearDown() override {
        if (m_frame) {
            m_frame->Shutdown();
            m_frame->Destroy();
            Pump(50);
        }
    }

    bool Idle() const { return !m_frame->Busy() && m_frame->Progress() == nullptr; }

    CViewerListCtrl* Show(int page) {
        const auto& tree = viewer::CategoryTree();
        for (size_t i = 0; i < tree.size(); ++i)
            if (!tree[i].group && viewer::PageOfText(tree[i].text) == page)
                m_frame->Tree()->SelectItem(m_frame->TreeItem(i));
        EXPECT_TRUE(WaitUntil([&] { return m_frame->FillCount(page) >= 1 && Idle(); }, 20000));
        return m_frame->List(page);
    }

    static int RowOf(CViewerListCtrl* list, const std::string& text) {
        for (int i = 0; i < list->GetItemCount(); ++i)
            if (list->Table().Text(i, 0) == text)
                return i;
        return -1;
    }

    // The row shows the program's icon: its image is none of the category images, and each opaque pixel
    // of the icon is the colour the list draws.
    void ExpectProgramIcon(CViewerListCtrl* list, const std::string& name) {
        SCOPED_TRACE(name);
        const int row = RowOf(list, name);
        ASSERT_GE(row, 0);
        const int image = list->RowImage(row);
        ASSERT_NE(image, list->Table().rows[static_cast<size_t>(row)].image);
        wxImageList* images = list->GetImageList(wxIMAGE_LIST_SMALL);
        ASSERT_NE(images, nullptr);
        const wxImage shown = images->GetBitmap(image).ConvertToImage();
        ASSERT_EQ(shown.GetWidth(), 16);
        int differing = 0;
        for (const auto& [at, colour] : m_pixels) {
            const auto [x, y] = at;
            const std::string seen = std::to_string(shown.GetRed(x, y)) + "," +
                                     std::to_string(shown.GetGreen(x, y)) + "," +
                                     std::to_string(shown.GetBlue(x, y));
            differing += seen != colour;
        }
        EXPECT_EQ(differing, 0);
    }

    void ExpectCategoryImage(CViewerListCtrl* list, const std::string& name) {
        SCOPED_TRACE(name);
        const int row = RowOf(list, name);
        ASSERT_GE(row, 0);
        EXPECT_EQ(list->RowImage(row), list->Table().rows[static_cast<size_t>(row)].image);
    }

    void Screenshot(const char* name) {
        stdfs::create_directories(QV_VIEWER_ARTEFACTS);
        Pump(300);
        EXPECT_TRUE(ScreenRegion(m_frame->GetScreenRect())
                        .SaveFile(std::string(QV_VIEWER_ARTEFACTS) + "/" + name, wxBITMAP_TYPE_PNG));
    }

    qv_test::TempFolder m_folder{"qv-viewer-icons"};
    stdfs::path m_target = m_folder.path() / "target";
    std::map<std::pair<int, int>, std::string> m_pixels;
    CViewerFrame* m_frame = nullptr;
};

TEST_F(ViewerIcons, InstalledStartupAndActiveXRowsShowTheirFilesIcons) {
    // The installed program's DisplayIcon with its icon index; a library without an icon.
    CViewerListCtrl* installed = Show(viewer::kInstalledPage);
    ExpectProgramIcon(installed, "QvIcon App");
    ExpectCategoryImage(installed, "QvIcon Plain");
    Screenshot("icons_installed.png");

    // A Run value with arguments shows its program's icon; rundll32 with a library shows the library's
    // (it has none).
    CViewerListCtrl* startup = Show(viewer::kStartupPage);
    ExpectProgramIcon(startup, "QvIconRun");
    ExpectCategoryImage(startup, "QvIconPlainRun");
    Screenshot("icons_startup.png");

    // The control's row shows its InprocServer32 file's icon; its file rows show none of their own.
    CViewerListCtrl* activex = Show(viewer::kActiveXPage);
    ExpectProgramIcon(activex, "QvIcon Control");
    Screenshot("icons_activex.png");
}

} // namespace
