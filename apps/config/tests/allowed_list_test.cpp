// The allowed-malware list's edits against a stand-in of the exception-list library that keeps its stored
// list and answers GetData as told, and against the real libViZiv.so on a target made by targetgen.

#include "config/allowed_list.h"
#include "qv_paths.h"
#include "targetgen/targetgen.h"
#include "temp_folder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <map>

namespace {

using Names = std::vector<std::string>;

// The library: its stored list, and answers of GetData other than 0 by index.
struct StandInLibrary {
    Names stored;
    std::map<int, int> answers;
    int loads = 0;
    config::AllowedListLibrary EntryPoints() {
        return {[this] { return stored.clear(), 0; },
                [this](const std::string& name) { return stored.push_back(name), 0; },
                [this] { return ++loads, 0; }, [this] { return static_cast<int>(stored.size()); },
                [this](int i, char(&buffer)[256]) {
                    if (answers.contains(i))
                        return answers[i];
                    std::snprintf(buffer, sizeof buffer, "%s", stored[static_cast<size_t>(i)].c_str());
                    return 0;
                }};
    }
};

TEST(AllowedList, LoadSkipsIndexesTheLibraryRefusesAndStopsAtMinusOne) {
    StandInLibrary library{{"A", "B", "C", "D"}, {{2, 1}}};
    config::CAllowedList list;
    list.Load(library.EntryPoints());
    EXPECT_EQ(library.loads, 1);
    EXPECT_EQ(list.Names(), (Names{"A", "B", "D"}));
    library.answers = {{1, -1}};
    list.Load(library.EntryPoints());
    EXPECT_EQ(list.Names(), Names{"A"});
    // Without Count or GetData the list keeps what it shows.
    auto partial = library.EntryPoints();
    partial.getData = nullptr;
    list.Load(partial);
    EXPECT_EQ(list.Names(), Names{"A"});
}

TEST(AllowedList, EditsReachTheLibraryOnlyAtTheHandOver) {
    StandInLibrary library{{"Keep", "Gone"}, {}};
    config::CAllowedList list;
    list.Load(library.EntryPoints());
    ASSERT_TRUE(list.Delete(1));
    ASSERT_TRUE(list.Add("New"));
    ASSERT_TRUE(list.Change(0, "Kept"));
    // A Cancel now: nothing handed over, the library keeps its list, the deleted name too.
    EXPECT_EQ(library.stored, (Names{"Keep", "Gone"}));
    ASSERT_TRUE(list.HandOver(library.EntryPoints()));
    EXPECT_EQ(library.stored, (Names{"Kept", "New"}));

    struct Row {
        const char* what;
        qv::Result<void> result;
        qv::ErrorCode code;
    };
    const Row rows[] = {
        {"add empty", list.Add(""), qv::ErrorCode::Invalid},
        {"add 31 characters", list.Add(std::string(31, 'x')), qv::ErrorCode::Invalid},
        {"change no row", list.Change(5, "x"), qv::ErrorCode::NotFound},
        {"delete no row", list.Delete(2), qv::ErrorCode::NotFound},
    };
    for (const auto& row : rows) {
        ASSERT_FALSE(row.result) << row.what;
        EXPECT_EQ(row.result.error().code(), row.code) << row.what;
    }
    EXPECT_TRUE(list.Add(std::string(30, 'x')));
    auto noInit = library.EntryPoints();
    noInit.init = nullptr;
    EXPECT_FALSE(list.HandOver(noInit));
    EXPECT_EQ(library.stored, (Names{"Kept", "New"}));
}

// The real library, bound from the build's program folder: a name deleted in the window and then a Cancel
// stays on the stored list, and the hand-over of OK stores exactly the edited list.
TEST(AllowedList, TheRealLibraryKeepsADeletedNameUntilTheHandOver) {
    qv_test::TempFolder folder("qv-config-viziv");
    const std::string prefix = (folder.path() / "prefix").string();
    auto description = targetgen::parse_description("[HKCU\\Software\\MORVA\\EXCEPT]\n"
                                                    "Adware.One = dword:0\nAdware.Two = dword:0\n");
    ASSERT_TRUE(description);
    targetgen::Options options;
    options.bare = true;
    ASSERT_TRUE(targetgen::build_target(*description, prefix, options));
    ::setenv("WINEPREFIX", prefix.c_str(), 1);
    common::CExceptionLibrary viziv(QV_BIN_DIR);
    ASSERT_TRUE(viziv.Loaded()) << viziv.LoadError();
    const auto library = config::BindAllowedListLibrary(viziv);
    ASSERT_TRUE(library.init && library.add && library.load && library.count && library.getData);

    const auto stored = [&] {
        config::CAllowedList fresh;
        fresh.Load(library);
        Names names = fresh.Names();
        std::sort(names.begin(), names.end());
        return names;
    };
    config::CAllowedList list;
    list.Load(library);
    ASSERT_EQ(list.Names().size(), 2u);
    ASSERT_TRUE(list.Delete(0));
    ASSERT_TRUE(list.Add("Spyware.New"));
    EXPECT_EQ(stored(), (Names{"Adware.One", "Adware.Two"})) << "a Cancel now keeps the library's list";
    ASSERT_TRUE(list.HandOver(library));
    Names expected = list.Names();
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(stored(), expected);
    ::unsetenv("WINEPREFIX");
}

// A program folder without the library binds nothing, and the list stays as it is.
TEST(AllowedList, AMissingLibraryBindsNothing) {
    qv_test::TempFolder folder("qv-config-noviziv");
    common::CExceptionLibrary viziv(folder.path().string());
    EXPECT_FALSE(viziv.Loaded());
    EXPECT_FALSE(viziv.LoadError().empty());
    const auto library = config::BindAllowedListLibrary(viziv);
    config::CAllowedList list;
    ASSERT_TRUE(list.Add("Kept"));
    list.Load(library);
    EXPECT_EQ(list.Names(), Names{"Kept"});
    EXPECT_FALSE(list.HandOver(library));
}

} // namespace
