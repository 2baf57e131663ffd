/*
 * Checks how "$" macros in paths are expanded, at three levels: fixed rows against a hand-made
 * folder table, random texts against a slow replacement done macro by macro, and an engine whose
 * folders come from a prefix on disk. The first two hand their folders straight to
 * ExpandPathMacrosWith, so they need no target. The tests with an engine set the target's folder,
 * call InitSpecialFolders, and only then use ExpandPathMacros and TargetPathExists, which work
 * from what that call stored.
 */
#include "../../platform/tests/temp_target.h"
#include "qvcore/engine.h"
#include "qvcore/path_macros.h"
#include "steps.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A folder table with a distinct text for every folder, so that a macro taken for another shows.
struct FolderTable {
    FolderTable() {
        texts[kFolderProfile] = "C:\\users\\me";
        texts[kFolderWindows] = "C:\\windows";
        texts[kFolderSystem] = "C:\\windows\\system32";
        texts[kFolderDesktop] = "C:\\users\\me\\Desktop";
        texts[kFolderStartMenu] = "C:\\users\\me\\Start Menu";
        texts[kFolderStartup] = "C:\\users\\me\\Start Menu\\Programs\\StartUp";
        texts[kFolderTemp] = "C:\\users\\me\\Temp\\";
        texts[kFolderProgramFiles] = "C:\\Program Files";
        texts[kFolderPrograms] = "C:\\users\\me\\Start Menu\\Programs";
        texts[kFolderAppData] = "C:\\users\\me\\AppData";
        texts[kFolderQuickLaunch] = "C:\\users\\me\\AppData\\Microsoft\\Internet Explorer\\Quick Launch";
        texts[kFolderCommonDesktop] = "C:\\users\\Public\\Desktop";
        texts[kFolderCommonStartMenu] = "C:\\ProgramData\\Start Menu";
        // The slash forms are derived from texts set above, so they have to come after them. They
        // end in "/" because a macro such as "$WINDIR/" is replaced together with its slash:
        // "C:\windows" becomes "C:/windows/".
        texts[kFolderWindowsSlash] = SlashForm(texts[kFolderWindows]);
        texts[kFolderProgramsSlash] = SlashForm(texts[kFolderPrograms]);
        texts[kFolderStartupSlash] = SlashForm(texts[kFolderStartup]);
        texts[kFolderProgramFilesSlash] = SlashForm(texts[kFolderProgramFiles]);
        view.rootDrive = "C:";
        view.rootDriveSlash = "C:/";
        // Runs last, once each text has its final value. An entry not set above is an empty text,
        // which is how the "$COOKIES" row gets a folder the target lacks.
        for (int i = 0; i < kSpecialFolderCount; ++i)
            view.folders[i] = texts[i];
    }
    std::string texts[kSpecialFolderCount];
    PathMacroFolders view;
};

TEST(PathMacrosTest, ExpandPathMacrosReplacesEachMacroByItsOwnFolder) {
    struct Row {
        const char* input;
        const char* expected;
    };
    // The character after a macro picks the form. In "$WINDIR/system32/x.dll" the eight characters
    // "$WINDIR/" give way to "C:/windows/", whereas in "$WINDIR\x.exe" only the seven of "$WINDIR"
    // do and the backslash stays as written. The "|" between paths is ordinary text, and the
    // macros after it are expanded like the first.
    const Row rows[] = {
        {"$WINDIR/system32/x.dll", "C:/windows/system32/x.dll"},
        {"$WINDIR\\x.exe", "C:\\windows\\x.exe"},
        {"$STARTMENU\\Bad.lnk", "C:\\users\\me\\Start Menu\\Bad.lnk"}, // not "$STARTUP" and "MENU"
        {"$STARTUP\\Bad.lnk", "C:\\users\\me\\Start Menu\\Programs\\StartUp\\Bad.lnk"},
        {"$STARTUP/Bad.lnk", "C:/users/me/Start Menu/Programs/StartUp/Bad.lnk"},
        {"$PROGRAMS/Bad", "C:/users/me/Start Menu/Programs/Bad"},
        {"$PROGRAMDIR/Bad/bad.exe", "C:/Program Files/Bad/bad.exe"},
        {"$ROOT/boot.ini", "C:/boot.ini"},
        {"$ROOT\\boot.ini", "C:\\boot.ini"},
        {"$TEMPbad.tmp", "C:\\users\\me\\Temp\\bad.tmp"}, // the temporary folder ends in "\"
        {"$COMMON_DESKTOP\\Bad.lnk", "C:\\users\\Public\\Desktop\\Bad.lnk"},
        {"$COMMON_STARTMENU\\Bad.lnk", "C:\\ProgramData\\Start Menu\\Bad.lnk"},
        {"$QUICK_LAUNCH\\Bad.lnk",
         "C:\\users\\me\\AppData\\Microsoft\\Internet Explorer\\Quick Launch\\Bad.lnk"},
        {"$PROGRAMDIR\\A\\a.exe|$SYSDIR\\b.dll|$PROGRAMDIR\\A\\c.exe",
         "C:\\Program Files\\A\\a.exe|C:\\windows\\system32\\b.dll|C:\\Program Files\\A\\c.exe"},
        {"$windir\\x.exe", "$windir\\x.exe"}, // letter case matters
        {"$NOSUCH\\x.exe", "$NOSUCH\\x.exe"},
        {"$COOKIES\\bad.txt", "\\bad.txt"}, // a folder the target lacks is empty
        {"c:\\plain\\path.exe", "c:\\plain\\path.exe"},
        {"", ""},
    };
    FolderTable table;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        CTextString text(row.input);
        ExpandPathMacrosWith(table.view, text);
        EXPECT_EQ(text.View(), row.expected);
    }
}

TEST(PathMacrosTest, DollarsThatBeginNoMacroStayAsWritten) {
    struct Row {
        const char* input;
        const char* expected;
    };
    // A failed match may give up only its own "$": in "$$WINDIR\x" the first stays and the second
    // still begins a macro, and "$C" ends where "$COMMON_DESKTOP" starts. No separator is needed
    // after a macro, so "$PROFILEx" is the profile folder followed by "x".
    const Row rows[] = {
        {"$", "$"},
        {"a$", "a$"},
        {"$R", "$R"},
        {"$$WINDIR\\x", "$C:\\windows\\x"},
        {"$ROOT$ROOT/", "C:C:/"},
        {"$PROFILE/x|$PROGRAMDIR|$PROFILEx", "C:/users/me/x|C:\\Program Files|C:\\users\\mex"},
        {"$C$COMMON_DESKTOP", "$CC:\\users\\Public\\Desktop"},
    };
    FolderTable table;
    table.texts[kFolderProfileSlash] = SlashForm(table.texts[kFolderProfile]);
    // The constructor filled the view while this text was still empty, so the new text has to be
    // handed over again. "$PROFILE/x" then gives "C:/users/me/x".
    table.view.folders[kFolderProfileSlash] = table.texts[kFolderProfileSlash];
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        CTextString text(row.input);
        ExpandPathMacrosWith(table.view, text);
        EXPECT_EQ(text.View(), row.expected);
    }
}

// The one pass over a text gives what replacing each macro of the order in turn gives, for texts made of
// macros, macros cut short and other bytes, ending anywhere.
TEST(PathMacrosTest, OnePassIsEachMacroReplacedInTurn) {
    struct Macro {
        std::string text;
        int folder; // -1: the root drive, -2: its "/" form
    };
    // A slash form stands before its plain macro, which is a prefix of it. With "$ROOT" first,
    // "$ROOT/" would turn into "<root>/" instead of "<root/>". A macro without a slash form, such
    // as "$STARTMENU", leaves a following "/" in the text.
    const std::vector<Macro> order = {
        {"$ROOT/", -2},
        {"$ROOT", -1},
        {"$STARTUP/", kFolderStartupSlash},
        {"$PROFILE/", kFolderProfileSlash},
        {"$WINDIR/", kFolderWindowsSlash},
        {"$SYSDIR/", kFolderSystemSlash},
        {"$PROGRAMS/", kFolderProgramsSlash},
        {"$PROGRAMDIR/", kFolderProgramFilesSlash},
        {"$DESKTOP/", kFolderDesktopSlash},
        {"$APPDATA/", kFolderAppDataSlash},
        {"$COMMON_DESKTOP/", kFolderCommonDesktopSlash},
        {"$COMMON_PROGRAMS/", kFolderCommonProgramsSlash},
        {"$COMMON_STARTUP/", kFolderCommonStartupSlash},
        {"$COMMON_APPDATA/", kFolderCommonAppDataSlash},
        {"$PROGRAMDIR", kFolderProgramFiles},
        {"$PROFILE", kFolderProfile},
        {"$WINDIR", kFolderWindows},
        {"$SYSDIR", kFolderSystem},
        {"$DESKTOP", kFolderDesktop},
        {"$CACHE", kFolderCache},
        {"$COOKIES", kFolderCookies},
        {"$STARTMENU", kFolderStartMenu},
        {"$PROGRAMS", kFolderPrograms},
        {"$QUICK_LAUNCH", kFolderQuickLaunch},
        {"$STARTUP", kFolderStartup},
        {"$FAVORITES", kFolderFavorites},
        {"$TEMP", kFolderTemp},
        {"$APPDATA", kFolderAppData},
        {"$RECENT", kFolderRecent},
        {"$MYDOC", kFolderMyDocuments},
        {"$COMMON_DESKTOP", kFolderCommonDesktop},
        {"$COMMON_STARTUP", kFolderCommonStartup},
        {"$COMMON_PROGRAMS", kFolderCommonPrograms},
        {"$COMMON_STARTMENU", kFolderCommonStartMenu},
        {"$COMMON_FAVORITES", kFolderCommonFavorites},
        {"$COMMON_APPDATA", kFolderCommonAppData},
    };
    // A distinct text for every folder, without "$".
    std::vector<std::string> texts(kSpecialFolderCount);
    PathMacroFolders folders;
    folders.rootDrive = "<root>";
    folders.rootDriveSlash = "<root/>";
    for (int i = 0; i < kSpecialFolderCount; ++i) {
        // No macro contains "<" or ">", so an inserted folder can neither hold a macro nor
        // complete one with the text around it. Otherwise a later replacement could expand text
        // that a single pass has already gone by, and the two results could differ.
        texts[static_cast<std::size_t>(i)] = "<" + std::to_string(i) + ">";
        folders.folders[i] = texts[static_cast<std::size_t>(i)];
    }
    // The negative markers have to be sorted out first, as they are no index into the folders.
    const auto folderOf = [&](const Macro& macro) {
        return macro.folder == -1   ? folders.rootDrive
               : macro.folder == -2 ? folders.rootDriveSlash
                                    : folders.folders[macro.folder];
    };
    std::vector<std::string> pieces = {"$", "$$", "x", "\\", "/", "|", "\xB0$", "$windir", "$C"};
    for (const Macro& macro : order) {
        pieces.push_back(macro.text);
        // Cutting a slash form gives the plain macro, "$WINDIR/" to "$WINDIR", which the piece "/"
        // can make whole again. Cutting a plain macro gives a near miss such as "$WINDI".
        pieces.push_back(macro.text.substr(0, macro.text.size() - 1));
        pieces.push_back(macro.text.substr(0, 2));
    }
    // The seed is fixed and the standard defines the output of mt19937, so a failing text comes up
    // again on the next run.
    std::mt19937 random(41);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (int count = 1 + static_cast<int>(random() % 6); count > 0; --count)
            text += pieces[random() % pieces.size()];
        std::string expected = text;
        for (const Macro& macro : order)
            for (std::size_t at = expected.find(macro.text); at != std::string::npos;) {
                // The search goes on behind the inserted folder. For "$ROOT$ROOT/" the first macro
                // of the order is found at 5 and gives "$ROOT<root/>"; the second is then found at
                // 0 and gives "<root><root/>".
                const std::string_view folder = folderOf(macro);
                expected.replace(at, macro.text.size(), folder);
                at = expected.find(macro.text, at + folder.size());
            }
        CTextString expanded(text);
        ExpandPathMacrosWith(folders, expanded);
        ASSERT_EQ(expanded.View(), expected) << text;
    }
}

TEST(PathMacrosTest, InitSpecialFoldersReadsTheTargetsShellFolders) {
    qv_test::TempTarget target;
    target.Write("C:\\windows\\win.ini", "");
    CScanEngine engine;
    // InitSpecialFolders finds the target by this folder, so it is set before the call.
    engine.Target().folder = target.Root().string();
    InitSpecialFolders(engine);

    // A prefix whose registry names no folders gets the places Wine gives them.
    EXPECT_EQ(engine.Target().rootDrive.View(), "C:");
    EXPECT_EQ(engine.Target().rootDriveSlash.View(), "C:/");
    EXPECT_STREQ(engine.Target().specialFolders[kFolderWindows], "C:\\windows");
    EXPECT_STREQ(engine.Target().specialFolders[kFolderSystem], "C:\\windows\\system32");
    EXPECT_STREQ(engine.Target().specialFolders[kFolderProgramFiles], "C:\\Program Files");
    EXPECT_STREQ(engine.Target().specialFolders[kFolderProgramFilesSlash], "C:/Program Files/");
    EXPECT_STREQ(engine.Target().specialFolders[kFolderSystemSlash], "C:/windows/system32/");
    EXPECT_STREQ(engine.Target().specialFolders[kFolderDownloadedPrograms],
                 "c:\\windows\\downloaded program files\\");
    // The application data path itself is not fixed here, so Quick Launch is checked relative to
    // it. If it were empty, only the suffix would be compared.
    std::string appData = engine.Target().specialFolders[kFolderAppData];
    ASSERT_FALSE(appData.empty());
    EXPECT_EQ(engine.Target().specialFolders[kFolderQuickLaunch],
              appData + "\\Microsoft\\Internet Explorer\\Quick Launch");
    std::string temp = engine.Target().specialFolders[kFolderTemp];
    // Calling back() on an empty string is undefined, so an empty folder has to end the test here.
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), '\\');
    for (int folder : {kFolderProfile, kFolderDesktop, kFolderStartup, kFolderStartMenu, kFolderPrograms,
                       kFolderCommonStartup, kFolderCommonAppData, kFolderMyDocuments}) {
        SCOPED_TRACE(folder);
        // Taking substr from position 0 of an empty text does not throw, so a folder left empty
        // shows as a failed comparison under its number.
        EXPECT_EQ(std::string(engine.Target().specialFolders[folder]).substr(0, 3), "C:\\");
    }

    // Both forms in one list: "$PROGRAMDIR" keeps the backslash written after it, while "$SYSDIR/"
    // brings in a folder written with "/" throughout.
    CTextString path("$PROGRAMDIR\\Glimmerbar\\glimbar.exe|$SYSDIR/glimhook.dll");
    ExpandPathMacros(engine, path);
    EXPECT_EQ(path.View(), "C:\\Program Files\\Glimmerbar\\glimbar.exe|C:/windows/system32/glimhook.dll");

    EXPECT_TRUE(TargetPathExists(engine, "c:\\WINDOWS\\WIN.INI"));
    EXPECT_TRUE(TargetPathExists(engine, "C:\\windows"));
    EXPECT_FALSE(TargetPathExists(engine, "C:\\windows\\nothing.ini"));
}

TEST(PathMacrosTest, AFolderThatIsNoTargetLeavesEveryFolderEmpty) {
    CScanEngine engine;
    engine.Target().folder = "/nonexistent/prefix";
    InitSpecialFolders(engine);
    EXPECT_TRUE(engine.Target().rootDrive.IsEmpty());
    // EXPECT_STREQ tells an empty text from a null pointer, so the entries must be readable texts
    // even when no target was found.
    for (int folder = 0; folder < kSpecialFolderCount; ++folder)
        EXPECT_STREQ(engine.Target().specialFolders[folder], "") << folder;
    // A known macro is replaced even when its folder is empty, so "$WINDIR" vanishes and the rest
    // stays. An unknown one would be kept as written.
    CTextString path("$WINDIR\\x.exe");
    ExpandPathMacros(engine, path);
    EXPECT_EQ(path.View(), "\\x.exe");
    EXPECT_FALSE(TargetPathExists(engine, "C:\\windows"));
}

} // namespace
