#include "cipher_oracle.h"
#include "qv_paths.h"
#include "report/except_list.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <openssl/md5.h>
#include <string>
#include <vector>

namespace {

using cipher_test::Bytes;
using Entries = std::vector<std::string>;

// The key as docs/formats.md states it, built with OpenSSL's MD5: the constant, its digest in upper-case
// hexadecimal, then the suffix.
std::string DocumentedKey() {
    const std::string seed = "QvReportExcept";
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5(reinterpret_cast<const unsigned char*>(seed.data()), seed.size(), digest);
    std::string key;
    char hex[3];
    for (unsigned char b : digest) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        key += hex;
    }
    return key + "#rpt07";
}

// A list file as an outside list maker writes it: the tag padded to 30 bytes, a 4-byte field, then the text
// padded with zero bytes to a multiple of 8 and enciphered by OpenSSL's Blowfish.
Bytes SealWithOpenSsl(std::string_view text, std::string_view tag = kExceptListTag,
                      const std::string& key = DocumentedKey()) {
    Bytes file(30, 0);
    for (std::size_t i = 0; i < tag.size() && i < file.size(); ++i)
        file[i] = static_cast<std::uint8_t>(tag[i]);
    file.insert(file.end(), {0x11, 0x22, 0x33, 0x44});
    Bytes body(text.begin(), text.end());
    body.resize(BlowFishEnc::PaddedLength(body.size()), 0);
    const Bytes sealed = cipher_test::openssl_ecb(key, body, true);
    file.insert(file.end(), sealed.begin(), sealed.end());
    return file;
}

} // namespace

TEST(ReportExceptList, ReadsListsSealedByOpenSsl) {
    struct Row {
        const char* name;
        std::string text;
        Entries entries;
    };
    const Row rows[] = {
        {"two lines", "mytool\r\nQvCore.DLL\r\n", {"mytool", "qvcore.dll"}},
        // 8 and 16 bytes: no padding block, and nothing after the last line.
        {"length 8", "abcdef\r\n", {"abcdef"}},
        {"length 16", "0123456789ab\r\nxy", {"0123456789ab", "xy"}},
        {"runs of line ends and empty lines", "\r\n\r\nA\n\nb\r\r\rc", {"a", "b", "c"}},
        {"LF only, no final line end", "one\ntwo", {"one", "two"}},
        // Korean text: the trail byte 'A' of \xB0\x41 stays as it is; the ASCII letters around it fold.
        {"code page 949",
         "\xB8\xF0\xB8\xA3\\Tool\r\nX\xB0\x41Y\r\n",
         {"\xB8\xF0\xB8\xA3\\tool", "x\xB0\x41y"}},
        {"empty text", "", {}},
    };
    cipher_test::TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        dir.write("qvrpt_ecpt.dat", SealWithOpenSsl(row.text));
        CReportExceptList list;
        auto loaded = list.Load(dir.path());
        ASSERT_TRUE(loaded) << loaded.error().message();
        EXPECT_EQ(*loaded, row.entries.size());
        EXPECT_EQ(list.Entries(), row.entries);
    }
}

// Every file that is not a sound list leaves the list empty, also after an earlier list was loaded.
TEST(ReportExceptList, RefusedFilesLeaveTheListEmpty) {
    struct Row {
        const char* name;
        Bytes file; // empty with `missing`: no file at all
        bool missing;
        bool accepted;
    };
    const Bytes good = SealWithOpenSsl("mytool\r\n");
    Bytes shortHeader(good.begin(), good.begin() + 33);
    const Row rows[] = {
        {"the list itself", good, false, true},
        {"tag in other letter case", SealWithOpenSsl("mytool\r\n", "QV REPORT except LIST"), false, true},
        {"missing file", {}, true, false},
        {"empty file", {}, false, false},
        {"header cut short", shortHeader, false, false},
        {"another tag", SealWithOpenSsl("mytool\r\n", "Qv Report Except"), false, false},
        {"the tag followed by more text", SealWithOpenSsl("mytool\r\n", "Qv Report Except List2"), false,
         false},
        {"the database tag", SealWithOpenSsl("mytool\r\n", "sunnyGalore"), false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        cipher_test::TempDir dir;
        CReportExceptList list;
        dir.write("other.dat", good);
        ASSERT_TRUE(list.LoadFile(dir.path() / "other.dat"));
        ASSERT_EQ(list.Entries().size(), 1u);
        if (!row.missing)
            dir.write("qvrpt_ecpt.dat", row.file);
        auto loaded = list.Load(dir.path());
        EXPECT_EQ(loaded.has_value(), row.accepted);
        EXPECT_EQ(list.Entries(), row.accepted ? Entries{"mytool"} : Entries{});
    }
}

// A list under another key deciphers to noise: its lines are nothing any path holds. A list installed
// read-only is read all the same.
TEST(ReportExceptList, WrongKeyAndReadOnlyFile) {
    cipher_test::TempDir dir;
    dir.write("qvrpt_ecpt.dat", SealWithOpenSsl("mytool\r\n", kExceptListTag, "another key"));
    CReportExceptList list;
    (void)list.Load(dir.path());
    EXPECT_FALSE(list.IsExcepted("C:\\Tools\\MyTool\\a.dll"));

    dir.write("qvrpt_ecpt.dat", SealWithOpenSsl("mytool\r\n"));
    std::filesystem::permissions(dir.path() / "qvrpt_ecpt.dat", std::filesystem::perms::owner_read);
    ASSERT_TRUE(list.Load(dir.path()));
    EXPECT_TRUE(list.IsExcepted("C:\\Tools\\MyTool\\a.dll"));
}

// The suite's own list maker: qvdb packs a text body under the report key, and the list reads it back.
TEST(ReportExceptList, ReadsListsPackedByQvdb) {
    cipher_test::TempDir dir;
    dir.write("list.txt", cipher_test::bytes_of("QvMain\r\nqvmon\r\n\xC7\xD1\xB1\xDB\r\n"));
    ASSERT_TRUE(dir.run("'" QV_BIN_DIR "/qvdb' pack --text-body --tag 'Qv Report Except List' --key '" +
                        MakeExceptListKey() + "' list.txt qvrpt_ecpt.dat"));
    CReportExceptList list;
    auto loaded = list.Load(dir.path());
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ(list.Entries(), (Entries{"qvmain", "qvmon", "\xC7\xD1\xB1\xDB"}));
}

TEST(ReportExceptList, IsExceptedMatchesAnywhereInAnyCase) {
    cipher_test::TempDir dir;
    dir.write("qvrpt_ecpt.dat", SealWithOpenSsl("mytool\r\nQvMain.exe\r\nA\r\n"));
    CReportExceptList list;
    ASSERT_TRUE(list.Load(dir.path()));
    struct Row {
        const char* path;
        bool excepted;
    };
    const Row rows[] = {
        {"C:\\Tools\\MyTool\\a.dll", true},
        {"C:\\MYTOOLS.EXE", true},
        {"c:\\program files\\morva\\qvmain.exe", true},
        {"C:\\WINDOWS\\DATA.DLL", true}, // "A" is an entry: every path with an a
        {"C:\\Tools\\my_tool.dll", false},
        {"C:\\\xB0\x61\\x.dll", false}, // the trail byte of a Korean character is no "a"
        {"", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(list.IsExcepted(row.path), row.excepted);
    }
    // An empty list allows everything.
    EXPECT_FALSE(CReportExceptList().IsExcepted("C:\\Tools\\MyTool\\a.dll"));
}
