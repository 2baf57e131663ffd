// The shell's "open" on the host: parameter texts split as command lines are, and programs refused
// before anything starts.

#include "../../support/tests/temp_folder.h"
#include "platform/shell_open.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace shell = qv::platform::shell;
namespace stdfs = std::filesystem;

// Quotes are dropped and only keep blanks from splitting: in a"b c"d they open inside a word, so
// the result is the single argument "ab cd". An empty pair of quotes still makes one empty
// argument, while blanks alone make none. A quote left open runs to the end of the text.
TEST(ShellOpen, ParametersSplitAtBlanksWithQuotesGrouping) {
    struct Row {
        const char* text;
        std::vector<std::string> args;
    };
    const Row rows[] = {
        {"", {}},
        {"   ", {}},
        {"/s", {"/s"}},
        {"/LOG REALTIME", {"/LOG", "REALTIME"}},
        {"  /a\t/b  ", {"/a", "/b"}},
        {"\"C:\\Program Files\\x.txt\" /s", {"C:\\Program Files\\x.txt", "/s"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {"\"open", {"open"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(shell::split_parameters(row.text), row.args);
    }
}

TEST(ShellOpen, OnlyExecutableFilesAreStarted) {
    qv_test::TempFolder folder("qv-shell-open");
    const std::string text = folder.Write("readme.txt", "not a program");
    // By default permissions replaces the whole set, so no execute bit is left, whatever the file
    // was created with.
    stdfs::permissions(text, stdfs::perms::owner_read | stdfs::perms::owner_write);
    struct Row {
        std::string path;
        qv::ErrorCode error;
    };
    // Folders usually carry execute bits, so refusing one takes a look at the file type as well.
    const Row rows[] = {
        {text, qv::ErrorCode::Denied},
        {folder.path().string(), qv::ErrorCode::Denied},
        {(folder.path() / "missing").string(), qv::ErrorCode::NotFound},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        auto started = shell::start_program(row.path, {});
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().code(), row.error);
    }
    EXPECT_EQ(shell::open_with_desktop("").error().code(), qv::ErrorCode::Invalid);
}

} // namespace
