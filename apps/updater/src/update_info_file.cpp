// The update-info file and the version records of the configuration file.

#include "updater/update_info_file.h"

#include "list_file.h"
#include "platform/ini.h"
#include "support/byte_order.h"
#include "support/md5.h"
#include "support/text_string.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace updater {

namespace {

using qv::Error;
using qv::ErrorCode;

// One "key=value" line for each key of keys, first appearance only, with list's value.
void AppendLines(std::string& text, const CUpdateInfo& list, std::string_view section,
                 const std::vector<std::string>& keys) {
    // Holds lower-cased keys, since Get ignores case as well: "QvMain.exe" and "qvmain.exe" would
    // give two lines with the same value.
    std::set<std::string> written;
    for (const std::string& key : keys) {
        // Keys that Set took from code alone can hold a line end; such a line would split on the next read.
        const std::string value = list.Get(section, key);
        // The views carry an explicit length of 2, as a plain literal would end at its NUL. The
        // test for an empty key also covers a server list without an ENGINE or AUTOUPDATE item,
        // whose key arrives here as "".
        if (key.empty() || key.find_first_of(std::string_view("\n\0", 2)) != std::string::npos ||
            value.find_first_of(std::string_view("\n\0", 2)) != std::string::npos)
            continue;
        if (written.insert(CTextString::Lowered(key)).second)
            text += key + "=" + value + "\r\n";
    }
}

} // namespace

// The key is the MD5 of the seed's last 11 characters as 32 hex digits, followed by the whole
// seed. A seed of 13 characters is hashed from index 2 on, a shorter one than 11 from its start.
// The buffer has room for the digits and the closing NUL.
std::string MakeUpdateInfoKey(std::string_view seed) {
    const std::string tail(seed.substr(seed.size() > 11 ? seed.size() - 11 : 0));
    char hex[33] = "";
    CMD5::Md5HexString(tail.c_str(), hex);
    return std::string(hex) + std::string(seed);
}

CUpdateInfoCipher::CUpdateInfoCipher() : CUpdateInfoCipher(MakeUpdateInfoKey(kUpdateInfoKeySeed)) {}

CUpdateInfoCipher::CUpdateInfoCipher(std::string_view key) {
    // SetKey takes NUL-terminated text, which a string_view does not promise, hence the copy.
    // Characters beyond the cipher's longest key are dropped.
    const std::string text(key.substr(0, BlowFishEnc::kMaxKeyLength));
    m_cipher.SetKey(text.c_str());
}

// Builds the head, the text length as a little-endian 32-bit number, and the encrypted body. The
// text ends at its first NUL, because Open ends it there too.
std::string CUpdateInfoCipher::Seal(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    // Blowfish works on blocks of 8 bytes, so the body is given the padded size while the length
    // field keeps the real one.
    std::string file(kUpdateInfoBodyOffset + BlowFishEnc::PaddedLength(text.size()), '\0');
    std::memcpy(file.data(), kUpdateInfoHeader, sizeof kUpdateInfoHeader - 1);
    qv::StoreLe32(reinterpret_cast<unsigned char*>(file.data()) + kUpdateInfoHeaderSize,
                  static_cast<std::uint32_t>(text.size()));
    m_cipher.Encrypt(text.data(), text.size(), file.data() + kUpdateInfoBodyOffset);
    return file;
}

qv::Result<std::string> CUpdateInfoCipher::Open(std::string_view file) {
    if (file.size() < kUpdateInfoBodyOffset)
        return Error(ErrorCode::Format, "the update-info file is shorter than its head");
    const std::string_view body = file.substr(kUpdateInfoBodyOffset);
    // A body that does not fill its last block is completed with zeros for decryption, then cut
    // back to its own size.
    std::string text(BlowFishEnc::PaddedLength(body.size()), '\0');
    std::memcpy(text.data(), body.data(), body.size());
    m_cipher.Decrypt(text.data(), text.size(), text.data());
    text.resize(body.size());
    // The text ends at the first NUL of the decrypted body, not at the stored length. Without a
    // NUL, find gives npos and the whole body stays.
    text.resize(std::min(text.size(), text.find('\0')));
    return text;
}

qv::Result<void> ReadLocalUpdateInfo(const std::string& path, CUpdateInfoCipher& cipher, CUpdateInfo& local) {
    const std::string file = QV_TRY(ReadListFile(path, kMaxUpdateInfoBytes));
    if (file.empty())
        return Error(ErrorCode::Format, path + " is empty");
    // Parse clears local first. When reading or opening fails before this, local keeps what it
    // held.
    local.Parse(QV_TRY(cipher.Open(file)));
    return {};
}

// Items and versions come from the server's list, so the next run compares against what was just
// installed. Server sections not named here, such as PATH and MD5, are not kept locally. The
// addresses come from the first source that has any: the server, the keys parsed locally, then the
// two fixed names.
std::string BuildLocalListText(const CUpdateInfo& server, const CUpdateInfo& local) {
    std::string text = "[SERVER]\r\n";
    if (!server.ServerKeys().empty()) {
        AppendLines(text, server, "SERVER", server.ServerKeys());
    } else if (!local.ServerKeys().empty()) {
        AppendLines(text, local, "SERVER", local.ServerKeys());
    } else {
        // A list rebuilt for a reinstall holds its addresses as entries alone.
        std::vector<std::string> named;
        for (const char* key : {"SERVER_01", "SERVER_02"})
            if (!local.Get("SERVER", key).empty())
                named.emplace_back(key);
        AppendLines(text, local, "SERVER", named);
    }
    text += "\r\n[FILE]\r\n";
    AppendLines(text, server, "FILE", server.FileKeys());
    text += "\r\n[DB]\r\n";
    AppendLines(text, server, "DB", server.DbKeys());
    text += "\r\n\r\n[ENGINE]\r\n";
    AppendLines(text, server, "ENGINE", {server.EngineKey()});
    text += "\r\n[AUTOUPDATE]\r\n";
    AppendLines(text, server, "AUTOUPDATE", {server.AutoUpdateKey()});
    text += "\r\n[EXTERN]\r\n";
    AppendLines(text, server, "EXTERN", server.ExternKeys());
    text += "\r\n";
    return text;
}

qv::Result<void> WriteUpdateInfoFile(const std::string& path, CUpdateInfoCipher& cipher,
                                     std::string_view text) {
    return ReplaceListFile(path, cipher.Seal(text));
}

// Both versions are checked before either is written, so one with a line end, which would add a
// line to the file, leaves the configuration untouched. A version the server leaves out keeps its
// old record. If the second write fails, the first one stays.
qv::Result<void> RecordVersions(const std::string& configPath, const CUpdateInfo& server) {
    const std::pair<const char*, const char*> records[] = {{"DB_VER", "DB"}, {"ENGINE_VER", "ENGINE"}};
    std::vector<std::pair<const char*, std::string>> versions;
    for (const auto& [from, key] : records) {
        std::string version = server.Get(from, "VER");
        if (version.find_first_of("\r\n") != std::string::npos)
            return Error(ErrorCode::Invalid,
                         std::string("the server's ") + from + " version holds a line end");
        if (!version.empty())
            versions.emplace_back(key, std::move(version));
    }
    for (const auto& [key, version] : versions)
        QV_TRY(qv::platform::ini::write_string(configPath, "VER", key, version));
    return {};
}

// Refuses an incomplete server list before touching any file. Once the update-info file is
// written, trouble with the configuration file is reported in versionsError and not as a failure,
// because a failure makes CUpdateProcedure::Run roll the installation back.
qv::Result<LocalListWritten> WriteLocalUpdateInfo(const UpdaterFiles& files, CUpdateInfoCipher& cipher,
                                                  const CUpdateInfo& server, const CUpdateInfo& local) {
    if (server.FileKeys().empty() || server.DbKeys().empty())
        return Error(ErrorCode::Invalid,
                     "the server list names no FILE or no DB item; the local list is kept");
    const std::string infoPath = QV_TRY(ProgramFolderFile(files.programFolder, files.updateInfoName));
    QV_TRY(WriteUpdateInfoFile(infoPath, cipher, BuildLocalListText(server, local)));
    LocalListWritten written;
    auto configPath = ProgramFolderFile(files.programFolder, files.configName);
    // An unusable configuration name takes the same path as a failed write.
    auto recorded = configPath ? RecordVersions(*configPath, server) : qv::Result<void>(configPath.error());
    if (!recorded)
        written.versionsError = recorded.error();
    return written;
}

} // namespace updater
