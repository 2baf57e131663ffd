/*
 * Checks how HOSTS text is read, searched and rewritten, first on plain strings and then on real
 * files in a Wine prefix. ActiveHostsLines turns the raw text into a normal form,
 * FindActiveHostsLine searches that form, and RemoveHostsLines edits the raw text so that the
 * lines it keeps stay as they were. The fixture tests go through an engine, where Init reads the
 * file for FindHostsLine while RewriteHostsFile works from what is on disk. The tests therefore
 * run Init after the file has changed and before they expect a search to see the change.
 */
#include "qv_paths.h"
#include "qvcore/engine.h"
#include "qvcore/hosts_file.h"
#include "qvcore/path_macros.h"
#include "qvcore/scan_context.h"
#include "steps.h"
#include "target_engine.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(HostsText, ActiveLinesAndTheFirstMatch) {
    const std::string file = "# 10.0.0.1 ads.glimmerbar.example\r\n"
                             "127.0.0.1\tlocalhost\r\n"
                             "\r\n"
                             "10.9.9.9\tAds.GlimmerBar.Example\r\n"
                             "10.9.9.8 update.glimmerbar.example\n"
                             "#\r\n";
    // The normal form drops comments, a lone # and blank lines, turns the tab into a blank and
    // ends each line with CRLF, even one that came with a bare LF. Letter case is kept, so
    // ignoring case is left to the search.
    const CTextString active = ActiveHostsLines(file);
    EXPECT_EQ(active.View(), "127.0.0.1 localhost\r\n"
                             "10.9.9.9 Ads.GlimmerBar.Example\r\n"
                             "10.9.9.8 update.glimmerbar.example\r\n");
    struct Row {
        const char* text;
        const char* found; // null: none
    };
    const Row rows[] = {
        {"ads.glimmerbar.example",
         "10.9.9.9 Ads.GlimmerBar.Example"},                       // the comment above it is never matched
        {"GLIMMERBAR.example", "10.9.9.9 Ads.GlimmerBar.Example"}, // the first of two
        {"update.glimmerbar", "10.9.9.8 update.glimmerbar.example"},
        {"9.9 ads", "10.9.9.9 Ads.GlimmerBar.Example"}, // a tab reads as a blank
        {"nowhere.example", nullptr},
        {"", nullptr},   // an empty text would match every line
        {"  ", nullptr}, // so would a blank one
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        auto line = FindActiveHostsLine(active.View(), row.text);
        // This has to stop the test: a line found where none is expected would otherwise be
        // compared with a null text below.
        ASSERT_EQ(line.has_value(), row.found != nullptr);
        if (line) {
            EXPECT_EQ(line->View(), row.found);
        }
    }
}

TEST(HostsText, RemovingLines) {
    struct Row {
        const char* name;
        std::string file;
        std::vector<std::string> texts;
        std::string expected;
        // Counts lines, not texts: bad.example is a single text and removes two lines.
        int removed;
    };
    const Row rows[] = {
        {"tab-separated mixed case line, comment kept, blank lines dropped",
         "# ads.glimmerbar.example was "
         "here\r\n127.0.0.1\tlocalhost\r\n\r\n10.9.9.9\tAds.GlimmerBar.Example\r\n",
         {"ads.glimmerbar.example"},
         "# ads.glimmerbar.example was here\r\n127.0.0.1\tlocalhost\r\n",
         1},
        {"one text, several lines",
         "1.1.1.1 a.bad.example\r\n2.2.2.2 b.bad.example\r\n3.3.3.3 good.example\r\n",
         {"bad.example"},
         "3.3.3.3 good.example\r\n",
         2},
        {"each text of a list",
         "1.1.1.1 a.example\r\n2.2.2.2 b.example\r\n3.3.3.3 c.example\r\n",
         {"a.example", "c.example"},
         "2.2.2.2 b.example\r\n",
         2},
        {"empty and blank texts remove nothing",
         "1.1.1.1 a.example\r\n",
         {"", "   "},
         "1.1.1.1 a.example\r\n",
         0},
        {"a file of LF lines stays one",
         "127.0.0.1 localhost\n1.1.1.1 a.example\n",
         {"a.example"},
         "127.0.0.1 localhost\n",
         1},
        {"a last line without an end gets one",
         "1.1.1.1 a.example\r\n2.2.2.2 b.example",
         {"a.example"},
         "2.2.2.2 b.example\r\n",
         1},
        {"a blank address-to-name gap of a tab matches a blank",
         "1.1.1.1\ta.example\r\n",
         {"1.1.1.1 a"},
         "",
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HostsRewrite rewrite = RemoveHostsLines(row.file, row.texts);
        EXPECT_EQ(rewrite.text, row.expected);
        EXPECT_EQ(rewrite.removed, row.removed);
    }
}

std::string ReadAll(const std::filesystem::path& path) {
    // Binary mode keeps CRLF and LF apart, which the comparisons depend on. A file that cannot be
    // opened reads as an empty text.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class HostsFileTest : public ::testing::Test {
protected:
    void Build(const std::string& description) { m_target.Build(description); }
    std::string Prefix() const { return m_target.Prefix(); }
    std::filesystem::path HostsHost() const {
        return std::filesystem::path(Prefix()) / "drive_c/windows/system32/drivers/etc/hosts";
    }

    qvcore_test::TargetEngine m_target;
    // Refers into m_target, so it must be declared after it: members are built in the order of
    // declaration.
    CScanEngine& m_engine = m_target.engine;
};

// The engine reads the file at each new scan; the hosts rule finds a line; the repair rewrites the file
// through a new file that keeps the old one's mode, and the next scan finds nothing.
TEST_F(HostsFileTest, ReadFindRewrite) {
    Build("[HKLM\\Software\\x]\n");
    const std::string original = "# 1.1.1.1 ads.glimmerbar.example\r\n"
                                 "127.0.0.1\tlocalhost\r\n"
                                 "10.9.9.9\tAds.GlimmerBar.Example\r\n"
                                 "10.9.9.8 update.glimmerbar.example\r\n";
    // The unnamed stream closes at the end of this statement, so the bytes are on disk before
    // chmod and Init touch the file.
    std::ofstream(HostsHost(), std::ios::binary) << original;
    // An unusual mode, with nothing for the group and read for others, so a new file is unlikely
    // to have it unless the rewrite copies it.
    ASSERT_EQ(chmod(HostsHost().c_str(), 0604), 0);
    m_engine.Init();
    auto line = FindHostsLine(m_engine, "ads.glimmerbar.example");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->View(), "10.9.9.9 Ads.GlimmerBar.Example");

    // The repair hands over the item's HOSTS lines joined by "|", as the scan stored them.
    ASSERT_TRUE(
        RewriteHostsFile(m_engine, "10.9.9.9 Ads.GlimmerBar.Example|10.9.9.8 update.glimmerbar.example|"));
    // The text handed over ends in "|", and the empty piece after it must not match every line.
    // The commented line stays although it holds a removed name.
    EXPECT_EQ(ReadAll(HostsHost()), "# 1.1.1.1 ads.glimmerbar.example\r\n127.0.0.1\tlocalhost\r\n");
    struct stat st {};
    ASSERT_EQ(stat(HostsHost().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    // rfind with position 0 can match at the start of the name alone, so this is a test for the
    // prefix .qv-.
    for (const auto& entry : std::filesystem::directory_iterator(HostsHost().parent_path()))
        EXPECT_EQ(entry.path().filename().string().rfind(".qv-", 0), std::string::npos)
            << "temporary file left";

    m_engine.Init();
    EXPECT_FALSE(FindHostsLine(m_engine, "glimmerbar"));
}

TEST_F(HostsFileTest, MissingOrUnwritableFileIsAFailure) {
    Build("[HKLM\\Software\\x]\n");
    std::filesystem::remove(HostsHost());
    EXPECT_FALSE(ReadHostsFile(m_engine));
    EXPECT_FALSE(FindHostsLine(m_engine, "localhost"));
    EXPECT_FALSE(RewriteHostsFile(m_engine, "localhost"));
    EXPECT_FALSE(std::filesystem::exists(HostsHost())) << "a missing file is not made";

    const std::string original = "127.0.0.1 localhost\r\n1.1.1.1 ad.example\r\n";
    std::ofstream(HostsHost(), std::ios::binary) << original;
    // A folder in which no new file can be made: read-only for a user, immutable for root.
    const std::filesystem::path etc = HostsHost().parent_path();
    // Mode bits do not hold root back, so a root run needs the immutable attribute to make the
    // folder refuse new files.
    const bool root = geteuid() == 0;
    const std::string lock = root ? "chattr +i '" + etc.string() + "' 2>/dev/null" : "";
    if (root ? std::system(lock.c_str()) != 0 : chmod(etc.c_str(), 0555) != 0)
        GTEST_SKIP() << "this file system cannot lock a folder";
    // The result is kept and judged after the folder is unlocked, so a failed check cannot leave
    // behind a folder that cleanup is unable to empty.
    auto rewritten = RewriteHostsFile(m_engine, "ad.example");
    if (root)
        (void)std::system(("chattr -i '" + etc.string() + "'").c_str());
    else
        chmod(etc.c_str(), 0755);
    EXPECT_FALSE(rewritten) << "a write that failed is not reported as done";
    // The file itself was still writable, only its folder was locked. Unchanged bytes show that
    // the rewrite does not fall back to writing in place.
    EXPECT_EQ(ReadAll(HostsHost()), original);
}

// A read-only HOSTS file is no obstacle: the repair clears the flag first.
TEST_F(HostsFileTest, ReadOnlyFileIsRewritten) {
    Build("[HKLM\\Software\\x]\n");
    std::ofstream(HostsHost(), std::ios::binary) << "127.0.0.1 localhost\r\n1.1.1.1 ad.example\r\n";
    ASSERT_EQ(chmod(HostsHost().c_str(), 0444), 0);
    // No Init comes between writing the file and this call: the rewrite reads the file itself and
    // does not need an earlier scan.
    ASSERT_TRUE(RewriteHostsFile(m_engine, "ad.example"));
    EXPECT_EQ(ReadAll(HostsHost()), "127.0.0.1 localhost\r\n");
}

// Wine's own HOSTS file holds only a comment: nothing is active, nothing is ever found.
TEST(HostsFileWine, WinebootPrefixHasNoActiveLine) {
    CScanEngine engine;
    engine.Target().folder = QV_WINE_PREFIX_DIR;
    InitSpecialFolders(engine);
    // A file with nothing active still counts as read, unlike the missing file above, which is a
    // failure.
    ASSERT_TRUE(ReadHostsFile(engine));
    EXPECT_TRUE(engine.Context().HostsText().IsEmpty()) << engine.Context().HostsText().View();
    EXPECT_FALSE(FindHostsLine(engine, "localhost"));
}

} // namespace
