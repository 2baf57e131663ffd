#pragma once

// The update-info file: the local update list kept enciphered in the program folder, and the records of the
// installed database and engine versions in the configuration file.
//
//     updater::CUpdateInfoCipher cipher;                  // keyed once, as the updater is at start
//     updater::CUpdateInfo local;
//     if (auto read = updater::ReadLocalUpdateInfo(folder + "/renovo.rvx", cipher, local); !read)
//         show(read.error().message());
//     ...                                                  // the server list fetched, the files installed
//     auto written = updater::WriteLocalUpdateInfo(files, cipher, server, local);
//
// File layout, little-endian:
//     0   30 bytes  "Renovo 2.0", padded with NUL bytes (not compared when read)
//     30  4 bytes   length of the plain text (ignored when read)
//     34  rest      the plain text, NUL-padded to a multiple of 8, Blowfish-ECB (BlowFishEnc)
// The key is built at run time from kUpdateInfoKeySeed: the upper-case MD5 hexadecimal digits of the seed's
// last 11 characters followed by the seed, 47 characters.

#include "common/files.h"
#include "support/blowfish.h"
#include "support/result.h"
#include "updater/update_info.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace updater {

// The default UPDATE_INFO text of the updater's language file.
inline constexpr char kUpdateInfoFileName[] = "renovo.rvx";
inline constexpr char kUpdateInfoHeader[] = "Renovo 2.0";
inline constexpr std::size_t kUpdateInfoHeaderSize = 30;
inline constexpr std::size_t kUpdateInfoBodyOffset = kUpdateInfoHeaderSize + 4;
// The constant the update-info key is built from (docs/formats.md).
inline constexpr char kUpdateInfoKeySeed[] = "RenovoListKey07";
inline constexpr std::size_t kUpdateInfoKeyLength = 47;

// The MD5 digest of the last 11 characters of seed (all of a shorter seed) as 32 upper-case hexadecimal
// characters, followed by seed.
std::string MakeUpdateInfoKey(std::string_view seed);

// The update-info file's cipher, keyed at construction.
class CUpdateInfoCipher {
public:
    // Keyed with MakeUpdateInfoKey(kUpdateInfoKeySeed).
    CUpdateInfoCipher();
    // Keyed with another key text (at most 99 characters are used); tests and tools.
    explicit CUpdateInfoCipher(std::string_view key);

    // The whole file for a plain text, which ends at its first NUL.
    std::string Seal(std::string_view text);
    // The plain text of a whole file: the body deciphered, up to its first NUL or its end. Format for a
    // file shorter than its 34-byte head; a body that is not a multiple of 8 is deciphered with zero bytes
    // after it, as the file's writer would have padded it.
    qv::Result<std::string> Open(std::string_view file);

private:
    BlowFishEnc m_cipher;
};

// The largest update-info file that is read.
inline constexpr std::uint64_t kMaxUpdateInfoBytes = CUpdateInfo::kMaxListFileBytes;

// Reads, deciphers and parses the update-info file at path into local. Errors: NotFound; Denied for anything
// but a regular file; Format for an empty file or one shorter than its head; OutOfRange beyond
// kMaxUpdateInfoBytes; Io. A text without any section header is no failure: local's key lists stay empty.
qv::Result<void> ReadLocalUpdateInfo(const std::string& path, CUpdateInfoCipher& cipher, CUpdateInfo& local);

// The new local list, built from the server list, each line ended by CRLF:
//     [SERVER] its SERVER keys; "" line; [FILE] its FILE keys; "" line; [DB] its DB keys; two "" lines;
//     [ENGINE] its ENGINE key; "" line; [AUTOUPDATE] its AUTOUPDATE key; "" line; [EXTERN] its EXTERN keys;
//     a last "" line.
// Each key is written once, with the server's value, in the order of its first appearance. When the server
// lists no SERVER key the local list's addresses are kept: without them no later update could begin.
std::string BuildLocalListText(const CUpdateInfo& server, const CUpdateInfo& local);

// Seals text and writes it over path under a temporary name renamed into place: the old file stays whole
// when anything fails.
qv::Result<void> WriteUpdateInfoFile(const std::string& path, CUpdateInfoCipher& cipher,
                                     std::string_view text);

// Records the server's versions in the configuration file, section "VER": "DB" from the server's DB_VER VER,
// "ENGINE" from its ENGINE_VER VER. Only those lines change (the file is created when missing); a version
// the server leaves empty keeps the recorded one. Invalid for a value holding a line end.
qv::Result<void> RecordVersions(const std::string& configPath, const CUpdateInfo& server);

// A file of the program folder named by a text of the language file (code page 949): the window programs'
// common helper. Invalid for an empty name, one that is not code page 949 text, and one naming a folder
// path ("/", "\", "." or "..").
using common::ProgramFolderFile;

// The files WriteLocalUpdateInfo writes: the program folder (a host path) and the language file's
// UPDATE_INFO and CFG_FILE texts.
struct UpdaterFiles {
    std::string programFolder;
    std::string updateInfoName = kUpdateInfoFileName;
    std::string configName;
};

// What became of the version records, which follow the list and do not undo it.
struct LocalListWritten {
    std::optional<qv::Error> versionsError; // empty when the versions were recorded
};

// Writes the new local list into the update-info file, then records the versions in the configuration
// file. Invalid, with nothing written, for a server list without FILE or DB keys (one the procedure never
// accepts); the errors of ProgramFolderFile and WriteUpdateInfoFile otherwise.
qv::Result<LocalListWritten> WriteLocalUpdateInfo(const UpdaterFiles& files, CUpdateInfoCipher& cipher,
                                                  const CUpdateInfo& server, const CUpdateInfo& local);

} // namespace updater
