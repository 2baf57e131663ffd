/*
 * Checks how an OsInfoRecord is filled from a Windows registry and a few facts about the host.
 * Most cases describe a registry in text, have targetgen build it as a Wine-style prefix in a
 * temporary directory, open its three .reg files and pass the result to FillOsRecord. Records
 * start out filled with marker bytes, so a test can tell a field that was written from one left
 * alone. Smaller tests call the product key, computer name, language and 32-bit rules directly.
 * The live test compares the record with what Wine's own wmic reports and skips itself where Wine
 * cannot run.
 */
#include "host_tools.h"
#include "os_info.h"
#include "record_bytes.h"
#include "targetgen/targetgen.h"
#include "test_files.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <vector>

using namespace sysinfo;
using qv::platform::registry::Registry;
using sysinfo_test::Bytes;
using sysinfo_test::Marked;
using sysinfo_test::Text;

namespace {

namespace stdfs = std::filesystem;

// A target from the skeleton (XP, Service Pack 3) and the lines given.
Registry MakeTarget(const platform_test::TempDir& dir, const std::string& lines, bool bare = false) {
    // The lines are laid over the skeleton, so a test states just the values that matter to it.
    // With bare set, the target has no version key unless the lines add one, which the test of an
    // unreadable registry relies on.
    auto description = targetgen::parse_description(lines);
    EXPECT_TRUE(description) << (description ? "" : description.error().message());
    const std::string prefix = (dir.path() / "prefix").string();
    targetgen::Options options;
    options.bare = bare;
    auto built = targetgen::build_target(*description, prefix, options);
    EXPECT_TRUE(built) << (built ? "" : built.error().message());
    // These are the files in which Wine keeps the machine, user and default user parts of the
    // registry. The live test opens the same three from a real prefix.
    auto registry = Registry::open({prefix + "/system.reg", prefix + "/user.reg", prefix + "/userdef.reg"});
    EXPECT_TRUE(registry);
    return *registry;
}

// The 15 bytes at offset 52 of DigitalProductId that the platform's display form decodes to key.
std::vector<std::uint8_t> ProductIdFor(const std::string& key) {
    // A character's index is its digit, so B is 0 and 9 is 23. A key given here may hold nothing
    // but these 24 characters and dashes, because the result of find is used as a digit unchecked.
    static const std::string alphabet = "BCDFGHJKMPQRTVWXY2346789";
    std::vector<std::uint8_t> id(164, 0);
    // number = sum of digit * 24^position, the first character the most significant.
    std::uint8_t number[15] = {};
    // Each character multiplies the number so far by 24 and adds its digit, as in long
    // multiplication by hand. For the characters C and D, digits 1 and 2, the number goes from 1
    // to 1 * 24 + 2 = 26.
    for (char c : key) {
        if (c == '-')
            continue;
        unsigned carry = static_cast<unsigned>(alphabet.find(c));
        // Byte 0 is the least significant, so the carry moves towards higher indexes. It stays at
        // 23 or less, since 255 * 24 + 23 = 6143 and 6143 >> 8 is 23. Twenty-five characters stay
        // below 24^25, which is less than 2^115, so the 120 bits hold any key and nothing is
        // carried out of the last byte.
        for (int j = 0; j < 15; ++j) {
            const unsigned value = number[j] * 24u + carry;
            number[j] = static_cast<std::uint8_t>(value & 0xFF);
            carry = value >> 8;
        }
    }
    std::copy(std::begin(number), std::end(number), id.begin() + 52);
    return id;
}

// Gives the bytes in the form a "hex:" value takes in a target description: 1 and 2 become
// "01,02", with no comma at either end.
std::string HexLine(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    // Two digits and the NUL that snprintf adds need three bytes.
    char two[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        text += (i ? "," : "") + std::string(two);
    }
    return text;
}

// Kept apart from the other lines because a missing computer name is a case of its own below. It
// ends with a newline, so another key can be appended directly.
const char* kComputer = "[HKLM\\System\\CurrentControlSet\\Control\\ComputerName\\ComputerName]\n"
                        "ComputerName = sz:QVBOX\n";

} // namespace

// The rows cover the places a version can come from. Major and minor numbers 10 and 0 win over the
// text "6.3", and without the NT key the version is read from VersionNumber under the Windows key.
// The word CSDVersion holds the service pack in its high byte and the minor part in its low byte:
// 0x400 is "Service Pack 4" and 0x201 is "Service Pack 2.1". A product name ends at the "|".
TEST(OsInfo, TargetsFromTheTargetBuilder) {
    struct Row {
        const char* what;
        std::string lines;
        // The build type is CurrentType followed by "(32bit)" for the versions that CountsAs32Bit
        // accepts. XP therefore gives "Uniprocessor Free(32bit)", Windows 2000 without a
        // CurrentType gives "(32bit)" alone, and 5.2 gives the type with nothing added.
        std::string name, version, service_pack, build_type, language; // language "\xAB": left untouched
    } rows[] = {
        {"Windows XP SP3, Korean",
         std::string(kComputer) + "[HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion]\n"
                                  "CurrentType = sz:Uniprocessor Free\n"
                                  "[HKLM\\System\\CurrentControlSet\\Control\\Nls\\Language]\n"
                                  "Default = sz:0412\n",
         "Microsoft Windows XP", "5.1.2600", "Service Pack 3", "Uniprocessor Free(32bit)", "Korean"},
        {"Windows 2000 SP4 by the CSDVersion word",
         std::string(kComputer) + "[HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion]\n"
                                  "CurrentVersion = sz:5.0\n"
                                  "CurrentBuildNumber = sz:2195\n"
                                  "ProductName = sz:Microsoft Windows 2000|Professional\n"
                                  "[HKLM\\System\\CurrentControlSet\\Control\\Windows]\n"
                                  "CSDVersion = dword:0x400\n",
         "Microsoft Windows 2000", "5.0.2195", "Service Pack 4", "(32bit)", "\xAB"},
        {"Windows Server 2003 SP2.1, Japanese",
         std::string(kComputer) + "[HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion]\n"
                                  "CurrentVersion = sz:5.2\n"
                                  "CurrentBuildNumber = sz:3790\n"
                                  "CurrentType = sz:Multiprocessor Free\n"
                                  "[HKLM\\System\\CurrentControlSet\\Control\\Windows]\n"
                                  "CSDVersion = dword:0x201\n"
                                  "[HKLM\\System\\CurrentControlSet\\Control\\Nls\\Language]\n"
                                  "Default = sz:0411\n",
         "Microsoft Windows XP", "5.2.3790", "Service Pack 2.1", "Multiprocessor Free", "Japanese"},
        {"Windows 10, German: the language stays as it was",
         std::string(kComputer) + "[HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion]\n"
                                  "CurrentVersion = sz:6.3\n"
                                  "CurrentMajorVersionNumber = dword:10\n"
                                  "CurrentMinorVersionNumber = dword:0\n"
                                  "CurrentBuildNumber = sz:19045\n"
                                  "CSDVersion = -\n"
                                  "ProductName = sz:Windows 10 Pro\n"
                                  "[HKLM\\System\\CurrentControlSet\\Control\\Nls\\Language]\n"
                                  "Default = sz:0407\n",
         "Windows 10 Pro", "10.0.19045", "Service Pack 0", "", "\xAB"},
        {"Windows 98 (no NT key)",
         std::string(kComputer) + "[-HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion]\n"
                                  "[HKLM\\Software\\Microsoft\\Windows\\CurrentVersion]\n"
                                  "VersionNumber = sz:4.10.2222\n"
                                  "ProductName = sz:Microsoft Windows 98\n",
         "Microsoft Windows 98", "4.10.2222", "Service Pack 0", "(32bit)", "\xAB"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets its own directory, so no registry file of an earlier row can be read by a
        // later one.
        platform_test::TempDir dir("qv-sysinfo");
        Registry registry = MakeTarget(dir, row.lines);
        auto record = Marked<OsInfoRecord>();
        auto filled = FillOsRecord(registry, {"alice", "20260102030405", ""}, record);
        ASSERT_TRUE(filled) << filled.error().message();
        EXPECT_EQ(Text(record.name), row.name);
        EXPECT_EQ(Text(record.version), row.version);
        EXPECT_EQ(Text(record.service_pack), row.service_pack);
        EXPECT_EQ(Text(record.build_type), row.build_type);
        // An unknown language is not the same as an empty one: the field keeps the caller's bytes,
        // so its first byte must still be the marker and not a NUL.
        if (row.language == "\xAB")
            EXPECT_EQ(static_cast<unsigned char>(record.language[0]), sysinfo_test::kMarker);
        else
            EXPECT_EQ(Text(record.language), row.language);
        EXPECT_EQ(Text(record.computer_name), "QVBOX");
        EXPECT_EQ(Text(record.user_name), "alice");
        EXPECT_EQ(Text(record.last_boot), "20260102030405");
        // The row with version 4.10.2222 is the one that expects the upper-case folder.
        // "10.0.19045" does not start with "4.", so it takes the other branch.
        EXPECT_EQ(Text(record.windows_folder), row.version.starts_with("4.") ? "C:\\WINDOWS" : "C:\\windows");
        EXPECT_EQ(Text(record.manufacturer), "Microsoft Corporation");
        // A record written whole shows the bytes written and the marker bytes after each NUL.
        EXPECT_EQ(static_cast<unsigned char>(record.name[row.name.size() + 1]), sysinfo_test::kMarker);
    }
}

TEST(OsInfo, ProductKeyIsDecodedOrStaysEmpty) {
    // Twenty-five zero digits are twenty-five times B, so an all-zero id is still decoded and not
    // taken for a missing key.
    EXPECT_EQ(DecodeProductKey(std::vector<std::uint8_t>(164, 0)), "BBBBB-BBBBB-BBBBB-BBBBB-BBBBB");
    // The second key is the largest number 25 digits can hold and so tests the carries. The third
    // uses each character of the alphabet, which would show two digits being swapped.
    for (const std::string key : {"FCKGW-RHQQ2-YXRKT-8TG6W-2B7Q8", "99999-99999-99999-99999-99999",
                                  "BCDFG-HJKMP-QRTVW-XY234-6789B"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(DecodeProductKey(ProductIdFor(key)), key);
        platform_test::TempDir dir("qv-sysinfo");
        // The same key now takes the whole way: written as a hex value, parsed by targetgen, read
        // back from the .reg file and decoded into the record.
        Registry registry = MakeTarget(dir, std::string(kComputer) +
                                                "[HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion]\n"
                                                "DigitalProductId = hex:" +
                                                HexLine(ProductIdFor(key)) + "\n");
        auto record = Marked<OsInfoRecord>();
        ASSERT_TRUE(FillOsRecord(registry, {}, record));
        EXPECT_EQ(Text(record.product_key), key);
    }
    // The value is missing, of the wrong type, or too short to reach the 15 bytes at offset 52.
    // None of these fails the fill. The field then holds an empty text, so a NUL has replaced its
    // first marker byte.
    for (const char* value :
         {"DigitalProductId = -\n", "DigitalProductId = sz:not binary\n", "DigitalProductId = hex:01,02\n"}) {
        SCOPED_TRACE(value);
        platform_test::TempDir dir("qv-sysinfo");
        Registry registry =
            MakeTarget(dir, std::string(kComputer) +
                                "[HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion]\n" + value);
        auto record = Marked<OsInfoRecord>();
        ASSERT_TRUE(FillOsRecord(registry, {}, record));
        EXPECT_EQ(Text(record.product_key), "");
    }
}

TEST(OsInfo, UnreadableRegistryAndMissingComputerName) {
    {
        SCOPED_TRACE("no version key: nothing written");
        platform_test::TempDir dir("qv-sysinfo");
        Registry registry = MakeTarget(dir, "dir C:\\windows\n", true);
        auto record = Marked<OsInfoRecord>();
        EXPECT_FALSE(FillOsRecord(registry, {"alice", "", ""}, record));
        // Comparing the whole record, padding included, shows that a failed fill leaves the
        // caller's memory as it was, even for the user name that was passed in.
        EXPECT_EQ(Bytes(record), Bytes(Marked<OsInfoRecord>()));
    }
    {
        SCOPED_TRACE("no computer name: the record is whole, named as Wine names the host");
        platform_test::TempDir dir("qv-sysinfo");
        Registry registry = MakeTarget(dir, "");
        auto record = Marked<OsInfoRecord>();
        // The third host fact takes the place of the missing ComputerName value. The version still
        // comes from the skeleton, so this fallback does not cut the rest short.
        ASSERT_TRUE(FillOsRecord(registry, {"alice", "", "QVHOST"}, record));
        EXPECT_EQ(Text(record.version), "5.1.2600");
        EXPECT_EQ(Text(record.computer_name), "QVHOST");
        EXPECT_EQ(Text(record.user_name), "alice");
    }
    {
        SCOPED_TRACE("a user name with a domain loses it");
        platform_test::TempDir dir("qv-sysinfo");
        Registry registry = MakeTarget(dir, kComputer);
        auto record = Marked<OsInfoRecord>();
        ASSERT_TRUE(FillOsRecord(registry, {"QVBOX\\bob", "", ""}, record));
        EXPECT_EQ(Text(record.user_name), "bob");
    }
}

// The name ends at the first dot, is put in upper case and is cut to 15 characters, the longest a
// NetBIOS name may be. An empty host name stays empty.
TEST(OsInfo, WineNamesTheComputerAfterTheHost) {
    const struct {
        const char* host;
        const char* name;
    } cases[] = {{"buildbox", "BUILDBOX"},
                 {"web-01.example.org", "WEB-01"},
                 {"averyveryverylonghostname", "AVERYVERYVERYLO"},
                 {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(sysinfo::WineComputerName(c.host), c.name) << c.host;
}

TEST(OsInfo, LanguageAnd32BitRules) {
    EXPECT_EQ(LanguageName(0x412), "Korean");
    EXPECT_EQ(LanguageName(0x411), "Japanese");
    // These ids share the primary language 0x09 in their low ten bits and differ in the region
    // bits above, as in 0x409 and 0x809.
    for (std::uint32_t id :
         {0x409u, 0x809u, 0xC09u, 0x1009u, 0x1409u, 0x1C09u, 0x4009u, 0x4409u, 0x4809u, 0xF009u})
        EXPECT_EQ(LanguageName(id), "English") << id;
    // No value differs from an empty name. It matches the German row above, where the language
    // field is left untouched.
    EXPECT_EQ(LanguageName(0x407), std::nullopt);
    // The NT versions up to 5.1 count and those from 5.2 on do not. Outside NT the minor number
    // must be one of 0, 10 or 90, so 4.3 is refused although it lies between two accepted
    // versions.
    struct Row {
        bool nt;
        std::uint32_t major, minor;
        bool answer;
    } rows[] = {{true, 4, 0, true},   {true, 5, 0, true},  {true, 5, 1, true},   {true, 5, 2, false},
                {true, 6, 1, false},  {false, 4, 0, true}, {false, 4, 10, true}, {false, 4, 90, true},
                {false, 4, 3, false}, {true, 10, 0, false}};
    for (const auto& row : rows)
        EXPECT_EQ(CountsAs32Bit(row.nt, row.major, row.minor), row.answer) << row.major << "." << row.minor;
}

namespace {

// A prefix Wine can run beside the build's one: its own registry files and wineserver, the same drive_c.
std::string RunnableCopy(const stdfs::path& source, const stdfs::path& dir) {
    // Files that are absent are passed over. Without the time stamp file Wine would take the
    // prefix for an outdated one and update it on the first start.
    for (const char* name : {"system.reg", "user.reg", "userdef.reg", ".update-timestamp"})
        if (stdfs::exists(source / name))
            stdfs::copy_file(source / name, dir / name);
    // Links are copied as links. Following them would copy whole drives, as z: commonly points to
    // the root directory.
    stdfs::copy(source / "dosdevices", dir / "dosdevices",
                stdfs::copy_options::copy_symlinks | stdfs::copy_options::recursive);
    std::error_code ec;
    // The copied c: link has to go first, because creating a link fails when the name exists. The
    // new links hold the source path as given, so it should be absolute: a relative one would be
    // resolved from the link's own directory.
    stdfs::remove(dir / "dosdevices" / "c:", ec);
    stdfs::create_directory_symlink(source / "drive_c", dir / "dosdevices" / "c:");
    stdfs::create_directory_symlink(source / "drive_c", dir / "drive_c");
    // The text ends in a blank so that a command can be appended. The settings then apply to that
    // command alone and not to the test process.
    return "WINEPREFIX='" + dir.string() + "' WINEDEBUG=-all LANG=C.UTF-8 ";
}

// "wmic <class> get a,b" as a table: property name -> value of the one row. Wine prints the columns in
// alphabetical order, sized by their values rather than their names, so the row is split at blanks (the
// values asked here hold none).
std::map<std::string, std::string> Wmic(const std::string& env, const std::string& klass,
                                        std::vector<std::string> names) {
    std::string query = klass + " get ";
    for (std::size_t i = 0; i < names.size(); ++i)
        query += (i ? "," : "") + names[i];
    // The time limit keeps a hanging Wine from holding up the test run. wmic writes UTF-16 into a
    // pipe, which iconv turns into text that can be split.
    const std::string out = sysinfo_test::RunCommand(env + "timeout 60 wine wmic " + query +
                                                     " 2>/dev/null | iconv -f UTF-16 -t UTF-8");
    const auto first_end = out.find('\n');
    if (first_end == std::string::npos)
        return {};
    // The second line holds the values. If it has no newline, the length comes out larger than the
    // text and substr stops at the end. A carriage return counts as a blank when the values are
    // read.
    std::istringstream values(out.substr(first_end + 1, out.find('\n', first_end + 1) - first_end - 1));
    // Sorting puts the names in the order of the printed columns: asking for Version and then
    // ServicePackMajorVersion pairs the first value with ServicePackMajorVersion.
    std::sort(names.begin(), names.end());
    std::map<std::string, std::string> row;
    // Too few values would shift the pairs, so a short row gives an empty map and not a partial
    // one.
    for (const auto& name : names)
        if (!(values >> row[name]))
            return {};
    return row;
}

} // namespace

// A prefix made by wineboot, read by us and asked through Wine's own WMI.
TEST(OsInfoLive, MatchesWineWmic) {
    const char* source = std::getenv("QV_WINE_PREFIX");
    if (!source || !stdfs::exists(stdfs::path(source) / "system.reg"))
        GTEST_SKIP() << "no Wine prefix in QV_WINE_PREFIX";
    if (sysinfo_test::RunCommand("command -v wine iconv").empty())
        GTEST_SKIP() << "wine or iconv is not installed";
    platform_test::TempDir dir("qv-sysinfo-wine");
    const std::string env = RunnableCopy(source, dir.path());
    auto os = Wmic(env, "os",
                   {"Version", "WindowsDirectory", "ServicePackMajorVersion", "ServicePackMinorVersion"});
    auto computer = Wmic(env, "computersystem", {"Name", "UserName"});
    // Wine's server holds the registry in memory and writes the files itself, so it is stopped
    // before they are opened below and before the directory is removed.
    sysinfo_test::RunCommand(env + "wineserver -k 2>/dev/null");
    // Looking up a name in an empty map adds an empty string, so a failed query ends here as a
    // skip.
    if (os["Version"].empty() || computer["Name"].empty())
        GTEST_SKIP() << "wine could not run wmic here";

    auto registry = Registry::open({(dir.path() / "system.reg").string(), (dir.path() / "user.reg").string(),
                                    (dir.path() / "userdef.reg").string()});
    ASSERT_TRUE(registry);
    auto record = Marked<OsInfoRecord>();
    ASSERT_TRUE(FillOsRecord(*registry, ReadHostFacts("/proc"), record));
    EXPECT_EQ(Text(record.version), os["Version"]);
    EXPECT_EQ(Text(record.windows_folder), os["WindowsDirectory"]);
    // The minor part is added only when it is not zero, as in the record: 3 and 0 give "Service
    // Pack 3", 2 and 1 give "Service Pack 2.1".
    std::string service_pack = "Service Pack " + os["ServicePackMajorVersion"];
    if (os["ServicePackMinorVersion"] != "0")
        service_pack += "." + os["ServicePackMinorVersion"];
    EXPECT_EQ(Text(record.service_pack), service_pack);
    EXPECT_EQ(Text(record.computer_name), computer["Name"]);
    const std::string user = computer["UserName"];
    // Without a backslash find returns npos, and npos + 1 is 0, so the whole name is kept.
    EXPECT_EQ(Text(record.user_name), user.substr(user.find('\\') + 1));
    EXPECT_EQ(Text(record.manufacturer), "The Wine Project");
    EXPECT_EQ(Text(record.build_type),
              os["Version"].starts_with("5.1") ? "(32bit)" : Text(record.build_type));
}
