/*
 * Checks the sealed update-info file from key to disk, with OpenSSL as an independent second
 * implementation. The Oracle helpers build and open such files without the updater's cipher, so an
 * error made equally in sealing and opening still shows. The later tests follow one update: a
 * parsed server list and the local list become the local text, which is sealed and written, then
 * the versions are recorded in the configuration file. Tests that touch the disk share a fixture
 * that owns a temporary folder and a cipher.
 */
#include "cipher_oracle.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "support/byte_order.h"
#include "support/text_string.h"
#include "updater/update_info_file.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <openssl/md5.h>
#include <set>

using namespace updater;
using cipher_test::Bytes;

namespace {

// The size is taken first and that many bytes are read in binary mode, so NULs and line ends
// arrive unchanged. file_size throws when the file is missing, which fails the test.
std::string ReadBytes(const std::filesystem::path& path) {
    std::string bytes(std::filesystem::file_size(path), '\0');
    std::ifstream(path, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// OpenSSL's MD5 of the seed's last 11 characters, in upper-case hexadecimal, then the seed.
std::string OracleKey(std::string_view seed) {
    // A seed of 11 characters or fewer is hashed whole. The 15-character seed starts at 15 - 11 =
    // 4.
    const std::string_view tail = seed.substr(seed.size() > 11 ? seed.size() - 11 : 0);
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5(reinterpret_cast<const unsigned char*>(tail.data()), tail.size(), digest);
    std::string hex;
    for (unsigned char byte : digest) {
        // Two digits and the NUL that snprintf adds.
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", byte);
        hex += pair;
    }
    // The digest gives 32 characters, so the 15-character seed makes a key of 47.
    return hex + std::string(seed);
}

// The update-info file as an outside writer makes it: OpenSSL's Blowfish over the NUL-padded text.
std::string OracleFile(std::string_view text, std::string_view key = OracleKey(kUpdateInfoKeySeed)) {
    Bytes body = cipher_test::bytes_of(text);
    // Blowfish works on blocks of 8 bytes, so the length is rounded up: 13 bytes become (13 + 7) /
    // 8 * 8 = 16, while 8 stay 8. No extra block is added to a text that already fits.
    body.resize((body.size() + 7) / 8 * 8, 0);
    // The literal's own NUL is left out here; the resize below then fills the header with NULs to
    // its fixed size.
    std::string file(kUpdateInfoHeader, sizeof kUpdateInfoHeader - 1);
    file.resize(kUpdateInfoHeaderSize, '\0');
    unsigned char length[4];
    // The stored length is that of the text before padding, low byte first.
    qv::StoreLe32(length, static_cast<std::uint32_t>(text.size()));
    file.append(reinterpret_cast<const char*>(length), 4);
    return file + cipher_test::text_of(cipher_test::openssl_ecb(key, body, true));
}

// Opens a sealed file without looking at its head. The text is cut at the first NUL, which removes
// the padding; a text that fills its last block has no NUL, and find then returns npos, so the
// whole of it is kept. A file shorter than the head makes substr throw.
std::string OracleText(std::string_view file, std::string_view key = OracleKey(kUpdateInfoKeySeed)) {
    Bytes body = cipher_test::bytes_of(file.substr(kUpdateInfoBodyOffset));
    std::string text = cipher_test::text_of(cipher_test::openssl_ecb(key, body, false));
    return text.substr(0, text.find('\0'));
}

// QvMain.exe comes twice under [FILE], in two spellings with versions 12 and 13, to show how
// duplicates are merged. The [DOWN] and version sections have no place in the local text.
const char kServerList[] =
    "[SERVER]\r\nSERVER_01=http://a.example/list.txt\r\nSERVER_02=http://b.example/list.txt\r\n"
    "[FILE]\r\nQvMain.exe=12\r\nqvCore.dll=7\r\nqvmain.EXE=13\r\n"
    "[DB]\r\nmain.db=2007\r\nhash.db=4\r\n"
    "[ENGINE]\r\nkiven.dll=3\r\n"
    "[AUTOUPDATE]\r\nRenovo.exe=5\r\n"
    "[EXTERN]\r\ntool.exe=1\r\n"
    "[DOWN]\r\nQvMain.exe=http://a.example/pack/QvMain.exe\r\n"
    "[DB_VER]\r\nVER=2007.12.13\r\n[ENGINE_VER]\r\nVER=3.0.1\r\n";

// The exact text expected from kServerList. QvMain.exe keeps its first spelling and its last
// value, 13. The blank lines are part of the comparison: two stand before [ENGINE] and one before
// the other later sections.
const char kLocalText[] =
    "[SERVER]\r\nSERVER_01=http://a.example/list.txt\r\nSERVER_02=http://b.example/list.txt\r\n"
    "\r\n[FILE]\r\nQvMain.exe=13\r\nqvCore.dll=7\r\n"
    "\r\n[DB]\r\nmain.db=2007\r\nhash.db=4\r\n"
    "\r\n\r\n[ENGINE]\r\nkiven.dll=3\r\n"
    "\r\n[AUTOUPDATE]\r\nRenovo.exe=5\r\n"
    "\r\n[EXTERN]\r\ntool.exe=1\r\n\r\n";

// The result of Parse is dropped on purpose of use: a text that Parse refuses simply gives an
// empty list, which some rows below rely on.
CUpdateInfo Parsed(std::string_view text) {
    CUpdateInfo list;
    list.Parse(text);
    return list;
}

TEST(UpdateInfoKey, IsTheOraclesDigestOfTheSeedsTailFollowedByTheSeed) {
    // The seeds fall on both sides of the 11-character limit: 15 characters are cut to their tail,
    // while 5 and exactly 11 are hashed whole.
    for (std::string_view seed : {std::string_view(kUpdateInfoKeySeed), std::string_view("short"),
                                  std::string_view("exactly11ch"), std::string_view("")}) {
        SCOPED_TRACE(seed);
        EXPECT_EQ(MakeUpdateInfoKey(seed), OracleKey(seed));
    }
    EXPECT_EQ(sizeof kUpdateInfoKeySeed - 1, 15u);
    EXPECT_EQ(MakeUpdateInfoKey(kUpdateInfoKeySeed).size(), kUpdateInfoKeyLength);
}

TEST(UpdateInfoCipher, SealsAndOpensAsTheOracleDoes) {
    // The lengths surround the block edge: 7 and 8 bytes give one block, 9 give two. The last text
    // has bytes above 0x7F, which must pass through unchanged.
    const std::string texts[] = {
        "", "[", "1234567", "[FILE]\r\n", "[FILE]\r\nA", kLocalText, "[FILE]\r\n\xC7\xD1\xB1\xDB.exe=1\r\n"};
    CUpdateInfoCipher cipher;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const std::string sealed = cipher.Seal(text);
        EXPECT_EQ(sealed, OracleFile(text));
        // For the 9-byte text the body is (9 + 7) / 8 * 8 = 16 bytes after the head.
        EXPECT_EQ(sealed.size(), kUpdateInfoBodyOffset + (text.size() + 7) / 8 * 8);
        EXPECT_EQ(OracleText(sealed), text);
        EXPECT_EQ(*cipher.Open(OracleFile(text)), text);
    }
    // The text ends at a NUL, when sealing as when opening.
    EXPECT_EQ(cipher.Seal(std::string("ab\0cd", 5)), OracleFile("ab"));
}

TEST(UpdateInfoCipher, OpensWhatTheHeadDoesNotDescribe) {
    CUpdateInfoCipher cipher;
    // Neither the header text nor the length is looked at.
    std::string file = OracleFile("[DB]\r\nx=1\r\n");
    file.replace(0, kUpdateInfoBodyOffset, std::string(kUpdateInfoBodyOffset, '\xFF'));
    EXPECT_EQ(*cipher.Open(file), "[DB]\r\nx=1\r\n");
    // A body cut short of a whole block is deciphered with zero bytes after it: no crash, bounded text.
    for (std::size_t cut = 1; cut < 8; ++cut) {
        auto opened = cipher.Open(file.substr(0, file.size() - cut));
        ASSERT_TRUE(opened);
        // The text is 11 bytes and its body 16. With 3 bytes cut off, 13 remain, and the opened
        // text may hold no more than those, although a full block was deciphered.
        EXPECT_LE(opened->size(), file.size() - cut - kUpdateInfoBodyOffset);
    }
    // A bare head is the shortest file accepted and opens as an empty text; one byte less is a
    // format error.
    EXPECT_EQ(*cipher.Open(std::string(kUpdateInfoBodyOffset, '\0')), "");
    EXPECT_EQ(cipher.Open(std::string(kUpdateInfoBodyOffset - 1, '\0')).error().code(),
              qv::ErrorCode::Format);
    // Another key gives another text.
    CUpdateInfoCipher other("some other key");
    EXPECT_NE(*other.Open(file), "[DB]\r\nx=1\r\n");
}

TEST(LocalListText, IsTheServersItemsOnceEachInTheFixedLayout) {
    const CUpdateInfo server = Parsed(kServerList);
    // The old address must not appear in the result, because the server's list brings addresses of
    // its own.
    const CUpdateInfo local = Parsed("[SERVER]\r\nSERVER_01=http://old/list.txt\r\n");
    EXPECT_EQ(BuildLocalListText(server, local), kLocalText);
}

TEST(LocalListText, KeepsTheLocalAddressesWhenTheServerGivesNone) {
    struct Case {
        const char* name;
        std::string server;
        // A function instead of a text, because one row fills the list through Set, which a parsed
        // text could not stand in for.
        std::function<void(CUpdateInfo&)> makeLocal;
        std::string servers; // the lines under [SERVER]
    };
    const Case cases[] = {
        {"the server's addresses replace the local ones", "[SERVER]\nSERVER_01=http://new\n[FILE]\nA=1\n",
         [](CUpdateInfo& local) { local.Parse("[SERVER]\nSERVER_01=http://old\nSERVER_02=http://old2\n"); },
         "SERVER_01=http://new\r\n"},
        {"a server without addresses keeps the local list's", "[FILE]\nA=1\n",
         [](CUpdateInfo& local) { local.Parse("[SERVER]\nSERVER_01=http://old\nSERVER_02=http://old2\n"); },
         "SERVER_01=http://old\r\nSERVER_02=http://old2\r\n"},
        {"addresses set as entries alone, as a reinstall sets them", "[FILE]\nA=1\n",
         [](CUpdateInfo& local) {
             // The second address is set first, yet the expected lines run 01, 02. Set does not
             // enter SERVER keys in the list that ServerKeys returns, so the builder has to find
             // these addresses among the entries.
             local.Set("SERVER", "SERVER_02", "http://two");
             local.Set("SERVER", "SERVER_01", "http://one");
         },
         "SERVER_01=http://one\r\nSERVER_02=http://two\r\n"},
        {"no address anywhere", "[FILE]\nA=1\n", [](CUpdateInfo&) {}, ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        CUpdateInfo local;
        row.makeLocal(local);
        // The fixed layout keeps the headers of sections that hold no items, so the rows differ in
        // their address lines alone.
        EXPECT_EQ(BuildLocalListText(Parsed(row.server), local),
                  "[SERVER]\r\n" + row.servers +
                      "\r\n[FILE]\r\nA=1\r\n\r\n[DB]\r\n\r\n\r\n[ENGINE]\r\n\r\n[AUTOUPDATE]\r\n\r\n[EXTERN]"
                      "\r\n\r\n");
    }
}

TEST(LocalListText, ReadsBackAsTheServersItemsAndVersions) {
    // Besides the ordinary list, these hold keys and values with blanks next to the equals sign, a
    // double-byte name, a repeated key whose first value is empty, an equals sign and a lone CR
    // inside values, and two ENGINE keys.
    const std::string servers[] = {
        kServerList,
        "[FILE]\r\nA.exe = 3\r\nB.exe=1\r\nA.exe = 4\r\n[DB]\r\n\xC7\xD1.db=2\r\n[EXTERN]\r\nx=\r\nx=9\r\n",
        "[FILE]\nweird=a=b\nlone=1\r2\n[ENGINE]\nfirst=1\nsecond=2\n",
    };
    for (const std::string& text : servers) {
        SCOPED_TRACE(text);
        const CUpdateInfo server = Parsed(text);
        const CUpdateInfo reread = Parsed(BuildLocalListText(server, CUpdateInfo()));
        // Compares one section before and after the round trip. The server's list may name a key
        // twice and the reread one must not, so the counts are checked against the distinct names
        // and the values through Get.
        auto sameItems = [&](const char* section, const std::vector<std::string>& keys,
                             const std::vector<std::string>& rereadKeys) {
            // Names that differ in case are one item: the three [FILE] keys of kServerList fold to
            // two.
            std::set<std::string> folded;
            for (const std::string& key : keys)
                folded.insert(CTextString::Lowered(key));
            EXPECT_EQ(rereadKeys.size(), folded.size()) << section;
            // Get ignores letter case, so each spelling of a repeated key must give the last
            // value, in both lists.
            for (const std::string& key : keys)
                EXPECT_EQ(reread.Get(section, key), server.Get(section, key)) << section << " " << key;
        };
        sameItems("FILE", server.FileKeys(), reread.FileKeys());
        sameItems("DB", server.DbKeys(), reread.DbKeys());
        sameItems("EXTERN", server.ExternKeys(), reread.ExternKeys());
        EXPECT_EQ(reread.EngineKey(), server.EngineKey());
        // EngineKey is the last key of its section. For the third list this compares the value of
        // "second", which is 2; "first" is not carried over.
        EXPECT_EQ(reread.Get("ENGINE", reread.EngineKey()), server.Get("ENGINE", server.EngineKey()));
        EXPECT_EQ(reread.AutoUpdateKey(), server.AutoUpdateKey());
        // No line of the built text may be one that the parser has to skip.
        EXPECT_TRUE(reread.Skipped().empty());
    }
}

TEST(ProgramFolderFiles, AreSingleNamesInTheFolder) {
    struct Case {
        std::string name;
        std::string path; // "" when refused
    };
    // Names are CP949 and the resulting paths UTF-8, so the bytes C7 D1 become 한, while FF FF is
    // no character and is refused. Both kinds of slash are refused, so a name cannot lead out of
    // the folder, and so is a NUL, at which a C path would end early.
    const Case cases[] = {{"renovo.rvx", "/p/renovo.rvx"},
                          {"QvCfg.ini", "/p/QvCfg.ini"},
                          {"\xC7\xD1.rvx", "/p/한.rvx"},
                          {"", ""},
                          {".", ""},
                          {"..", ""},
                          {"data/renovo.rvx", ""},
                          {"data\\renovo.rvx", ""},
                          {"..\\renovo.rvx", ""},
                          {std::string("a\0b", 3), ""},
                          {"\xFF\xFF", ""}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The folder may end in a slash or not; the path has a single one either way.
        for (const char* folder : {"/p", "/p/"}) {
            auto path = ProgramFolderFile(folder, row.name);
            if (row.path.empty()) {
                ASSERT_FALSE(path);
                EXPECT_EQ(path.error().code(), qv::ErrorCode::Invalid);
            } else {
                ASSERT_TRUE(path) << path.error().message();
                EXPECT_EQ(*path, row.path);
            }
        }
    }
}

// A new fixture object is made for each test, so no file or list is carried from one test to the
// next.
class LocalUpdateInfo : public ::testing::Test {
protected:
    std::string Write(std::string_view name, std::string_view bytes) { return m_folder.Write(name, bytes); }
    std::filesystem::path PathOf(std::string_view name) const { return m_folder / name; }
    // The configuration name is a parameter because the version tests pass unusable ones.
    UpdaterFiles Files(std::string configName = "QvCfg.ini") const {
        return {m_folder.path().string(), kUpdateInfoFileName, std::move(configName)};
    }

    qv_test::TempFolder m_folder{"qv-updater"};
    CUpdateInfoCipher m_cipher;
};

TEST_F(LocalUpdateInfo, ReadsAFileTheOracleWrote) {
    CUpdateInfo local;
    ASSERT_TRUE(ReadLocalUpdateInfo(Write("renovo.rvx", OracleFile(kLocalText)), m_cipher, local));
    EXPECT_EQ(local.FileKeys(), (std::vector<std::string>{"QvMain.exe", "qvCore.dll"}));
    EXPECT_EQ(local.GetInt("FILE", "QvMain.exe"), 13);
    EXPECT_EQ(local.DbKeys(), (std::vector<std::string>{"main.db", "hash.db"}));
    EXPECT_EQ(local.Get("SERVER", "SERVER_02"), "http://b.example/list.txt");
    EXPECT_EQ(local.EngineKey(), "kiven.dll");

    // A text without any header is read: every key list stays empty.
    CUpdateInfo headless;
    // The list is filled beforehand to show that reading replaces what it held, even when the new
    // text has no section at all.
    headless.Parse("[FILE]\nstale=1\n");
    ASSERT_TRUE(ReadLocalUpdateInfo(Write("headless.rvx", OracleFile("just text")), m_cipher, headless));
    EXPECT_TRUE(headless.FileKeys().empty());
    EXPECT_EQ(headless.Get("FILE", "stale"), "");
}

TEST_F(LocalUpdateInfo, RefusesFilesItCannotRead) {
    std::filesystem::create_directory(PathOf("folder.rvx"));
    struct Case {
        std::string path;
        qv::ErrorCode code;
    };
    // "Renovo 2.0" is the beginning of a valid header but only 10 bytes long, too short for the
    // head. A folder is reported as Denied, not as missing.
    const Case cases[] = {{PathOf("missing.rvx"), qv::ErrorCode::NotFound},
                          {Write("empty.rvx", ""), qv::ErrorCode::Format},
                          {Write("short.rvx", "Renovo 2.0"), qv::ErrorCode::Format},
                          {PathOf("folder.rvx"), qv::ErrorCode::Denied}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.path);
        CUpdateInfo local;
        auto read = ReadLocalUpdateInfo(row.path, m_cipher, local);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().code(), row.code);
    }
    // A read-only file is read: reading needs no write permission.
    const std::string readOnly = Write("readonly.rvx", OracleFile(kLocalText));
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read);
    CUpdateInfo local;
    EXPECT_TRUE(ReadLocalUpdateInfo(readOnly, m_cipher, local));
}

TEST_F(LocalUpdateInfo, WritesTheListAndRecordsOnlyTheVersionLines) {
    // The comment line and the doubled SCAN_EXCEPT key are there because rewriting the file from a
    // parsed list would lose or merge them.
    const std::string config = "; settings of the suite\r\n[BASE]\r\nREALTIME=1\r\nSKIN=Blue\r\n"
                               "[VER]\r\nDB=2007.01.01\r\n[CFG]\r\nSCAN_EXCEPT=0\r\nSCAN_EXCEPT=1\r\n";
    Write("QvCfg.ini", config);
    const CUpdateInfo server = Parsed(kServerList);
    const CUpdateInfo local = Parsed("[SERVER]\nSERVER_01=http://old\n[FILE]\ngone.exe=1\n");

    auto written = WriteLocalUpdateInfo(Files(), m_cipher, server, local);
    ASSERT_TRUE(written) << written.error().message();
    // A failure to record the versions is kept apart from the result, which speaks for the list
    // file itself.
    EXPECT_FALSE(written->versionsError);

    const std::string file = ReadBytes(PathOf("renovo.rvx"));
    // The header is 30 bytes: 10 of text and 20 NULs. The length follows in the next four.
    EXPECT_EQ(file.substr(0, kUpdateInfoHeaderSize), std::string("Renovo 2.0") + std::string(20, '\0'));
    // The length leaves out the literal's closing NUL and the block padding.
    EXPECT_EQ(qv::LoadLe32(reinterpret_cast<const unsigned char*>(file.data()) + kUpdateInfoHeaderSize),
              sizeof kLocalText - 1);
    EXPECT_EQ(OracleText(file), kLocalText);
    // Every other line of the configuration file stays as it was, the repeated key included.
    EXPECT_EQ(ReadBytes(PathOf("QvCfg.ini")),
              "; settings of the suite\r\n[BASE]\r\nREALTIME=1\r\nSKIN=Blue\r\n"
              "[VER]\r\nDB=2007.12.13\r\nENGINE=3.0.1\r\n[CFG]\r\n"
              "SCAN_EXCEPT=0\r\nSCAN_EXCEPT=1\r\n");

    // The next run reads what this one wrote.
    CUpdateInfo next;
    ASSERT_TRUE(ReadLocalUpdateInfo(PathOf("renovo.rvx"), m_cipher, next));
    EXPECT_EQ(next.GetInt("FILE", "QvMain.exe"), 13);
    // The local list supplies addresses at most; its items are not merged, so one that the server
    // no longer names disappears.
    EXPECT_EQ(next.Get("FILE", "gone.exe"), "");
}

TEST_F(LocalUpdateInfo, VersionRecordsThatFailLeaveTheListWritten) {
    struct Case {
        const char* name;
        std::string configName;
        std::string versions; // the server's version sections
        std::string configAfter;
        bool recorded;
    };
    const std::string before = "[VER]\r\nDB=1\r\nENGINE=1\r\n";
    // Version values are lines to be written, and the parser splits at LF alone, so the CRs of the
    // third row stay inside the ENGINE value and would become lines of their own in the file. That
    // row also offers a usable DB=2, which must not be recorded either: both versions go in or
    // neither does.
    const Case cases[] = {
        {"no configuration name in the language file", "", "[DB_VER]\nVER=2\n", before, false},
        {"a configuration name with a folder in it", "..\\QvCfg.ini", "[DB_VER]\nVER=2\n", before, false},
        {"a version holding a line end changes nothing", "QvCfg.ini",
         "[DB_VER]\nVER=2\n[ENGINE_VER]\nVER=3\r[BASE]\rREALTIME=0\n", before, false},
        {"an empty version keeps the recorded one", "QvCfg.ini", "[ENGINE_VER]\nVER=4\n",
         "[VER]\r\nDB=1\r\nENGINE=4\r\n", true},
        {"no version at all", "QvCfg.ini", "", before, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Write("QvCfg.ini", before);
        // The file checked below must come from this row, not from the one before.
        std::filesystem::remove(PathOf("renovo.rvx"));
        const CUpdateInfo server = Parsed("[FILE]\nA=1\n[DB]\nB=2\n" + row.versions);
        auto written = WriteLocalUpdateInfo(Files(row.configName), m_cipher, server, CUpdateInfo());
        ASSERT_TRUE(written);
        EXPECT_EQ(!written->versionsError, row.recorded);
        // The list is complete in every row, also where the versions could not be recorded.
        EXPECT_EQ(OracleText(ReadBytes(PathOf("renovo.rvx"))), BuildLocalListText(server, CUpdateInfo()));
        EXPECT_EQ(ReadBytes(PathOf("QvCfg.ini")), row.configAfter);
    }
    // A missing configuration file is made with the versions alone.
    std::filesystem::remove(PathOf("QvCfg.ini"));
    ASSERT_TRUE(WriteLocalUpdateInfo(Files(), m_cipher, Parsed("[FILE]\nA=1\n[DB]\nB=2\n[DB_VER]\nVER=7\n"),
                                     CUpdateInfo()));
    EXPECT_EQ(qv::platform::ini::get_string(PathOf("QvCfg.ini"), "VER", "DB", ""), "7");
}

TEST_F(LocalUpdateInfo, AServerListWithoutFileOrDbItemsWritesNothing) {
    const std::string old = Write("renovo.rvx", OracleFile(kLocalText));
    Write("QvCfg.ini", "[VER]\r\nDB=1\r\n");
    // One text lacks DB items, one lacks FILE items and the last has neither. The first two offer
    // version 9, which must not reach the configuration file when the list is refused.
    for (const char* text : {"[FILE]\nA=1\n[DB_VER]\nVER=9\n", "[DB]\nA=1\n[DB_VER]\nVER=9\n", ""}) {
        SCOPED_TRACE(text);
        auto written = WriteLocalUpdateInfo(Files(), m_cipher, Parsed(text), CUpdateInfo());
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().code(), qv::ErrorCode::Invalid);
        EXPECT_EQ(ReadBytes(old), OracleFile(kLocalText));
        EXPECT_EQ(ReadBytes(PathOf("QvCfg.ini")), "[VER]\r\nDB=1\r\n");
    }
    // An update-info name that is taken by a folder: the folder is left alone and the failure said.
    Write("taken.rvx/keep.txt", "kept");
    UpdaterFiles files = Files();
    files.updateInfoName = "taken.rvx";
    auto written = WriteLocalUpdateInfo(files, m_cipher, Parsed(kServerList), CUpdateInfo());
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadBytes(PathOf("taken.rvx/keep.txt")), "kept");
    // kServerList carries version 2007.12.13, so DB=1 shows that the versions are not recorded
    // once writing the list has failed.
    EXPECT_EQ(ReadBytes(PathOf("QvCfg.ini")), "[VER]\r\nDB=1\r\n");
}

} // namespace
