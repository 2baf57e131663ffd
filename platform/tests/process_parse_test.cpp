/*
 * Feeds the text parsers of the process functions with captured and hand-written /proc contents,
 * so no live process is needed. A capture is read as raw bytes, turned into mappings by
 * parse_maps, and those go on to modules or to the id of a Wine server; the command line and stat
 * parsers get their text the same way. Tables of hand-written rows add malformed, overflowing and
 * unusual input. The tests share no state. Counts, addresses and pids expected from a capture
 * belong to that data file, so a new capture needs new numbers here.
 */
#include "platform/process.h"
#include "qv_paths.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace process = qv::platform::process;

namespace {

// A file that cannot be opened gives an empty string, not an error; the callers' ASSERTs on counts
// and results are what then stop a test. Binary mode keeps every byte, which matters for the
// command line capture with its NUL separators.
std::string read_data(const std::string& name) {
    std::ifstream in(std::string(QV_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(ProcessNames, SameImageIgnoresCaseAndTakesBareHostNamesAsExe) {
    struct Row {
        std::string a, b;
        bool same;
    } rows[] = {
        {"qvmon.exe", "QVMON.EXE", true},
        {"qvmon", "qvmon.exe", true},
        {"QvMain.EXE", "qvmain", true},
        {"C:\\Suite\\qvmon", "c:\\suite\\QVMON.exe", true},
        {"qvmon", "qvmon", true},
        {"qvmon", "qvmon.dll", false}, // the rule is for ".exe" only
        {"qvmon.bin", "qvmon.exe", false},
        {"qvmon.exe", "qvmon.exe.exe", false},
        {"a.b\\qvmon", "a.b\\qvmon.exe", true}, // a dot in a folder is not an extension
        {"C:\\a\\qvmon", "D:\\a\\qvmon.exe", false},
        {"\xC7\xD1.exe", "\xC7\xD1.EXE", true},
        // Two-byte characters whose trail bytes are 'A' and 'a' differ.
        {"\x81\x41.exe", "\x81\x61.exe", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.a + " ~ " + row.b);
        // Asked in both orders: either side may be the one without ".exe", and the answer must not
        // depend on which argument that is.
        EXPECT_EQ(process::same_image(row.a, row.b), row.same);
        EXPECT_EQ(process::same_image(row.b, row.a), row.same);
    }
}

TEST(ProcessMaps, ParsesAHostProcessCapture) {
    const std::string text = read_data("process_maps_sleep.txt");
    auto maps = process::parse_maps(text);
    // An ASSERT, not an EXPECT, because the next lines index maps[0].
    ASSERT_EQ(maps.size(), 37u);
    const auto& first = maps[0];
    EXPECT_EQ(first.start, 0x55a411084000u);
    EXPECT_EQ(first.end, 0x55a411086000u);
    EXPECT_EQ(first.perms, "r--p");
    EXPECT_EQ(first.device, "fe:00");
    EXPECT_EQ(first.inode, 248056u);
    EXPECT_EQ(first.path, "/usr/bin/sleep");

    auto modules = process::modules_from_maps(maps);
    ASSERT_FALSE(modules.empty());
    EXPECT_EQ(modules[0].host_path, "/usr/bin/sleep");
    EXPECT_EQ(modules[0].base, 0x55a411084000u);
    // A module runs from its first mapping's start to its last mapping's end, here 0xb000 bytes,
    // although the first mapping alone covers only 0x2000.
    EXPECT_EQ(modules[0].size, 0x55a41108f000u - 0x55a411084000u);
    std::vector<std::string> names;
    for (const auto& m : modules)
        names.push_back(std::string(process::file_name(m.host_path)));
    EXPECT_NE(std::find(names.begin(), names.end(), "libc.so.6"), names.end());
    // Data files and special areas are not modules.
    for (const auto& n : names) {
        EXPECT_NE(n, "locale-archive");
        // Names in square brackets, such as [stack] or [vdso], are areas the kernel makes and have
        // no file behind them.
        EXPECT_NE(n.front(), '[');
    }
}

TEST(ProcessMaps, ParsesAWineProcessCapture) {
    const std::string text = read_data("process_maps_wine_cmd.txt");
    auto maps = process::parse_maps(text);
    ASSERT_EQ(maps.size(), 277u);
    auto modules = process::modules_from_maps(maps);
    std::vector<std::string> builtin;
    for (const auto& m : modules)
        if (process::is_wine_builtin(m.host_path))
            builtin.push_back(std::string(process::file_name(m.host_path)));
    EXPECT_NE(std::find(builtin.begin(), builtin.end(), "kernel32.dll"), builtin.end());
    EXPECT_NE(std::find(builtin.begin(), builtin.end(), "cmd.exe"), builtin.end());
    // Like locale-archive in the host capture, .nls files are data that a process maps without
    // running, so they must not be listed as modules.
    for (const auto& m : modules)
        EXPECT_FALSE(m.host_path.ends_with(".nls")) << m.host_path;

    // The wineserver of the prefix whose folder had device fe00 and inode a7e05b.
    auto server = process::wine_server_from_maps(maps);
    ASSERT_TRUE(server);
    // The parentheses round the braced id keep its comma from being read as a separator of macro
    // arguments.
    EXPECT_EQ(*server, (process::WineServerId{0xfe00, 0xa7e05b}));
    // A host program maps nothing from a wineserver folder, so there is no id to give; this keeps
    // the check above from passing with a parser that finds a server everywhere.
    EXPECT_FALSE(process::wine_server_from_maps(process::parse_maps(read_data("process_maps_sleep.txt"))));

    auto args = process::parse_cmdline(read_data("process_cmdline_wine_cmd.bin"));
    // Guards args[0] below, and shows that the NUL ending the capture does not add an empty second
    // argument.
    ASSERT_EQ(args.size(), 1u);
    EXPECT_EQ(args[0], "C:\\windows\\system32\\cmd.exe");
    EXPECT_EQ(process::wine_image_from_cmdline(args), "C:\\windows\\system32\\cmd.exe");

    auto stat = process::parse_stat(read_data("process_stat_wine_cmd.txt"));
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->pid, 13912);
    EXPECT_EQ(stat->comm, "cmd.exe");
    EXPECT_EQ(stat->state, 'S');
    EXPECT_EQ(stat->parent_pid, 1);
    EXPECT_EQ(stat->start_time, 42414u);
}

// The module check keeps a Wine process unless the file it maps where Windows programs find their shared
// user data lies in another prefix's server folder.
TEST(ProcessMaps, AWineProcessIsAnotherServersClientByItsSharedUserDataPage) {
    const process::WineServerId target{0xfe00, 0xa7e05b};
    // Permissions, device and inode are the same in each line, so only the address range and the
    // path can decide a row. The inode column is the mapped file's own, 11003117, and not that of
    // the server folder, 0xa7e05b or 11001947: the id has to come from the folder's name.
    const auto line = [](const char* range, const char* path) {
        return std::string(range) + " r--s 00000000 fe:00 11003117 " + path + "\n";
    };
    const std::string ours =
        line("7ffe0000-7ffe1000", "/tmp/wine-SRpcf5/server-fe00-a7e05b/tmpmap-5a4006bb (deleted)");
    const std::string other = line("7ffe0000-7ffe1000", "/tmp/.wine-0/server-fe00-a7e05c/tmpmap-1 (deleted)");
    // Same inode as the target but device 801 instead of fe00. Inodes are unique only within one
    // device, so both halves of the id must match.
    const std::string otherDevice = line("7ffe0000-7ffe1000", "/tmp/.wine-0/server-801-a7e05b/tmpmap-2");
    // The two "elsewhere" lines name a server folder at an address away from the shared page. They
    // must neither make a process the target's client nor make it another server's.
    const std::string oursElsewhere = line("7f0000004000-7f0000005000", "/tmp/.wine-0/server-fe00-a7e05b/x");
    const std::string otherElsewhere = line("7f0000004000-7f0000005000", "/tmp/.wine-0/server-fe00-a7e05c/x");
    // Starts at 7ffd0000 and ends at 7fff0000, so the page at 7ffe0000 lies inside it without
    // being its start. A test for an equal start address would miss it.
    const std::string wide = line("7ffd0000-7fff0000", "/tmp/.wine-0/server-fe00-a7e05c/tmpmap-3");
    const std::string library = line("7f0000000000-7f0000001000", "/usr/lib/x86_64-linux-gnu/libc.so.6");
    // The folder is named like a server's and sits at the right address, but its parent is /srv
    // instead of a folder such as .wine-0 or wine-SRpcf5, so it does not count.
    const std::string notWine = line("7ffe0000-7ffe1000", "/srv/server-fe00-a7e05c/x");
    const struct Row {
        const char* label;
        std::string maps;
        process::WineServerMatch match;
    } rows[] = {
        {"the target's page", library + ours, process::WineServerMatch::Target},
        {"another server's page", library + other, process::WineServerMatch::Other},
        {"the same inode on another device", otherDevice, process::WineServerMatch::Other},
        {"a mapping spanning the page", wide, process::WineServerMatch::Other},
        {"another server's file elsewhere", ours + otherElsewhere, process::WineServerMatch::Target},
        {"the target's file elsewhere only", oursElsewhere + other, process::WineServerMatch::Other},
        {"a server's file elsewhere only", otherElsewhere + library, process::WineServerMatch::None},
        {"no server named", library + notWine, process::WineServerMatch::None},
        {"nothing mapped", "", process::WineServerMatch::None},
        {"the target's page last, without a line end", library + ours.substr(0, ours.size() - 1),
         process::WineServerMatch::Target},
        {"the capture of a Wine process", read_data("process_maps_wine_cmd.txt"),
         process::WineServerMatch::Target},
        {"the capture of a host program", read_data("process_maps_sleep.txt"),
         process::WineServerMatch::None},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(process::match_wine_server(row.maps, target), row.match);
    }
}

TEST(ProcessMaps, OddLines) {
    // The path and deleted fields are compared only for rows that parse. The number rows sit on
    // the limits of 64 bits: an address of seventeen hex digits, 10000000000000000, is 2^64 and is
    // refused, while 0000000000000000000ffff is longer but only 0xffff, as leading zeros cost
    // nothing. The inode 18446744073709551615 is the largest that fits, and one more is refused.
    struct Row {
        std::string line;
        bool parsed;
        std::string path;
        bool deleted;
    } rows[] = {
        {"00400000-00452000 r-xp 00000000 08:02 173521      /usr/bin/my prog", true, "/usr/bin/my prog",
         false},
        {"00400000-00452000 r-xp 00000000 08:02 173521      /tmp/x (deleted)", true, "/tmp/x", true},
        {"7ffe0000-7ffe1000 rw-p 00000000 00:00 0", true, "", false},
        {"7ffe0000-7ffe1000 rw-p 00000000 00:00 0 [stack]", true, "[stack]", false},
        {"7ffe0000 rw-p 00000000 00:00 0", false, "", false},
        {"2000-1000 rw-p 00000000 00:00 0", false, "", false},
        {"zz-1000 rw-p 00000000 00:00 0", false, "", false},
        {"1000-2000 rw-p 00000000 0000 0", false, "", false},
        {"1000-2000 rwxpq 00000000 00:00 0", false, "", false},
        {"0A-0B r-xp 0000000F 08:02 1 /x", true, "/x", false},
        {"10000000000000000-10000000000000001 rw-p 00000000 00:00 0", false, "", false},
        {"1000-2000 rw-p 00000000 08:02 1a /x", false, "", false},
        {"0000000000000000000ffff-1ffff rw-p 0 08:02 18446744073709551615 /x", true, "/x", false},
        {"1000-2000 rw-p 0 08:02 18446744073709551616 /x", false, "", false},
        {"1000-2000 rw-p -0000001 08:02 1 /x", false, "", false},
        {"", false, "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        const std::string text = row.line + "\n";
        auto maps = process::parse_maps(text);
        // A bad line is dropped and leaves an empty list; it does not make parse_maps fail.
        // Stopping here on a wrong count also protects maps[0] below.
        ASSERT_EQ(maps.size(), row.parsed ? 1u : 0u);
        if (row.parsed) {
            EXPECT_EQ(maps[0].path, row.path);
            EXPECT_EQ(maps[0].deleted, row.deleted);
        }
    }
}

TEST(ProcessMaps, AModuleSpansEveryMappingOfItsFileInTheOrderOfFirstMappings) {
    // b.so's mappings are split by a.so's and an anonymous area; data.bin is never executable; c.so was
    // deleted; a special area and an anonymous executable area are no modules.
    const std::string text = "1000-2000 r--p 00000000 08:02 11 /lib/b.so\n"
                             "2000-3000 r--p 00000000 08:02 12 /lib/a.so\n"
                             "3000-4000 r-xp 00001000 08:02 12 /lib/a.so\n"
                             "4000-5000 rwxp 00000000 00:00 0\n"
                             "5000-6000 r-xp 00001000 08:02 11 /lib/b.so\n"
                             "6000-7000 r--p 00000000 08:02 13 /data.bin\n"
                             "7000-8000 r-xp 00000000 08:02 14 /lib/c.so (deleted)\n"
                             "8000-9000 r-xp 00000000 00:00 0 [vdso]\n"
                             "0800-0900 rw-p 00003000 08:02 11 /lib/b.so\n";
    // Order and base follow different rules. b.so is listed first because its first line comes
    // first, but its base is the lowest start of all its lines, 0x800 from the last one. Its span
    // of 0x5800 bytes then covers a.so's range as well, so the ranges of two modules may overlap.
    auto modules = process::modules_from_maps(process::parse_maps(text));
    ASSERT_EQ(modules.size(), 3u);
    EXPECT_EQ(modules[0].host_path, "/lib/b.so");
    EXPECT_EQ(modules[0].base, 0x800u);
    EXPECT_EQ(modules[0].size, 0x6000u - 0x800u);
    EXPECT_FALSE(modules[0].deleted);
    EXPECT_EQ(modules[1].host_path, "/lib/a.so");
    EXPECT_EQ(modules[1].base, 0x2000u);
    // Two adjoining mappings, 2000-3000 and 3000-4000, make one module of 0x2000 bytes.
    EXPECT_EQ(modules[1].size, 0x2000u);
    EXPECT_EQ(modules[2].host_path, "/lib/c.so");
    // The " (deleted)" ending has become a flag and is no longer part of host_path.
    EXPECT_TRUE(modules[2].deleted);
}

TEST(ProcessStat, NamesWithSpacesAndParentheses) {
    // The name may itself hold spaces and parentheses, so it ends at the last ')' of the line: "42
    // (x) (y)) S 3" gives the name "x) (y)" and parent 3. The start time is field 22, 99 in the
    // first row, and a line that stops before it is refused whole.
    struct Row {
        std::string text;
        bool parsed;
        std::string comm;
        int ppid;
    } rows[] = {
        {"42 (a b) R 7 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 99 0 0", true, "a b", 7},
        {"42 (x) (y)) S 3 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 5 0 0", true, "x) (y)", 3},
        {"42 (short) S 3 1", false, "", 0},
        {"x (y) S 3 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 5", false, "", 0},
        {"", false, "", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        auto s = process::parse_stat(row.text);
        ASSERT_EQ(static_cast<bool>(s), row.parsed);
        if (s) {
            EXPECT_EQ(s->comm, row.comm);
            EXPECT_EQ(s->parent_pid, row.ppid);
        }
    }
}

TEST(ProcessCmdline, WineImages) {
    using Args = std::vector<std::string>;
    // The image is the first argument if that is a full Windows path, with a drive or a server
    // share, in either kind of slash. If the first is Wine's loader, the second is taken. A bare
    // name such as start.exe says nothing about its folder, so there is no image.
    struct Row {
        Args args;
        std::optional<std::string> image;
    } rows[] = {
        {{"C:\\windows\\system32\\services.exe"}, "C:\\windows\\system32\\services.exe"},
        {{"C:\\windows\\system32\\explorer.exe", "/desktop"}, "C:\\windows\\system32\\explorer.exe"},
        {{"/usr/lib/wine/wine64", "c:/x/app.exe"}, "c:/x/app.exe"},
        {{"\\\\server\\share\\a.exe"}, "\\\\server\\share\\a.exe"},
        {{"start.exe", "/exec"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args.empty() ? "" : row.args[0]);
        EXPECT_EQ(process::wine_image_from_cmdline(row.args), row.image);
    }
    // The length is passed because the text holds NULs, where a plain C string would end. NULs at
    // the end are dropped, but the empty argument between two others in the next check is kept,
    // and a last argument without a closing NUL still counts.
    EXPECT_EQ(process::parse_cmdline(std::string("a\0b c\0\0\0", 8)), (Args{"a", "b c"}));
    EXPECT_EQ(process::parse_cmdline(std::string("a\0\0b", 4)), (Args{"a", "", "b"}));
    EXPECT_TRUE(process::is_wine_loader("/usr/lib/wine/wine64-preloader"));
    // The server's name also begins with "wine", so a check of the prefix alone would take it for
    // a loader.
    EXPECT_FALSE(process::is_wine_loader("/usr/lib/wine/wineserver64"));
}
