// The engine's registry value functions and temporary file names, over the target's registry and files.

#include "platform/fs.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "qvcore/engine.h"
#include "qvcore/file_check.h"
#include "qvcore/path_macros.h"
#include "qvcore/scan_context.h"
#include "steps.h"
#include "support/cp949.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>

namespace registry = qv::platform::registry;

namespace {

// ReadRegistryString takes no size from its caller and may fill this many bytes, so a buffer
// passed to it must be at least this large.
constexpr std::size_t kStringBufferSize = 1024;

// Opens an existing key and never creates one. No registry, a null subKey and a failed open all
// give nullopt, so callers cannot tell them apart.
std::optional<registry::Key> OpenKey(CScanEngine& engine, registry::Root root, const char* subKey) {
    registry::Registry* reg = EngineRegistryOrLog(engine);
    if (reg == nullptr || subKey == nullptr)
        return std::nullopt;
    auto key = reg->open_key(root, subKey);
    if (!key)
        return std::nullopt;
    return std::move(*key);
}

} // namespace

// Returns 1 once the value is found, even when its type is neither of the two handled or the typed
// read fails. In those cases out keeps what it held, so set a default before the call.
int ReadRegistryInt(CScanEngine& engine, registry::Root root, const char* subKey, const char* valueName,
                    int& out) {
    auto key = OpenKey(engine, root, subKey);
    if (!key)
        return 0;
    const std::string_view name = valueName ? valueName : "";
    auto value = key->query(name);
    if (!value)
        return 0;
    // Text goes through atoi: "12abc" gives 12 and "abc" gives 0. A DWORD of 0xFFFFFFFF comes out
    // as -1.
    if (value->type == registry::ValueType::String) {
        if (auto text = key->query_string(name, 51))
            out = std::atoi(text->c_str());
    } else if (value->type == registry::ValueType::Dword) {
        if (auto number = key->query_dword(name))
            out = static_cast<int>(*number);
    }
    return 1;
}

// The value's type is not checked: whatever bytes are stored get copied. When the key cannot be
// opened, buffer is left as it was.
bool ReadRegistryString(CScanEngine& engine, registry::Root root, const char* subKey, const char* valueName,
                        char* buffer) {
    auto key = OpenKey(engine, root, subKey);
    if (!key || buffer == nullptr)
        return false;
    // Done before the query, so a missing value under an existing key leaves an empty string
    // instead of the caller's old text.
    std::memset(buffer, 0, 4);
    auto value = key->query(valueName ? valueName : "", kStringBufferSize);
    if (!value)
        return false;
    // The stored bytes, with room kept for a NUL the value may lack.
    const std::size_t n = std::min(value->data.size(), kStringBufferSize - 1);
    std::memcpy(buffer, value->data.data(), n);
    // A value of 5 bytes ends at buffer[5]; one of 1024 is cut to 1023 and ends at buffer[1023].
    buffer[n] = '\0';
    return true;
}

// Creates the key when it is missing. A null text is written as an empty string, and a null
// valueName as the empty name.
int WriteRegistryString(CScanEngine& engine, registry::Root root, const char* subKey, const char* valueName,
                        const char* text) {
    registry::Registry* reg = EngineRegistryOrLog(engine);
    if (reg == nullptr || subKey == nullptr)
        return 0;
    auto key = reg->create_key(root, subKey);
    if (!key)
        return 0;
    return key->set_string(valueName ? valueName : "", text ? text : "") ? 1 : 0;
}

int WriteRegistryDword(CScanEngine& engine, registry::Root root, const char* subKey, const char* valueName,
                       std::uint32_t number) {
    registry::Registry* reg = EngineRegistryOrLog(engine);
    if (reg == nullptr || subKey == nullptr)
        return 0;
    // Asked before create_key, because afterwards the key would be there either way.
    const bool existed = reg->key_exists(root, subKey);
    auto key = existed ? reg->open_key(root, subKey) : reg->create_key(root, subKey);
    if (!key)
        return 0;
    // A setting written to a key made just now is kept too; the caller is told the key was missing.
    const bool written = static_cast<bool>(key->set_dword(valueName ? valueName : "", number));
    // The first write to a missing key returns 0 though the number is stored; the same call
    // repeated returns 1.
    return existed && written ? 1 : 0;
}

// Returns 0 on success and 1 on failure, the reverse of the registry functions above. Only the
// folder is created, not the file, and buffer must hold kPathBufferSize bytes.
int MakeRandomTempFileName(CScanEngine& engine, char* buffer) {
    CTargetMachine* machine = EngineMachineOrLog(engine);
    const std::string folder = engine.Target().specialFolders[kFolderTemp];
    if (machine == nullptr || folder.empty() || buffer == nullptr)
        return 1;
    (void)qv::platform::fs::create_directory(machine->Resolver(), folder, qv::platform::fs::Parents::Yes);
    // The digits come from the system's random source, not from a clock-seeded generator: a name that can
    // be guessed can be taken first.
    static std::random_device random;
    std::string name = folder;
    if (name.back() != '\\')
        name += '\\';
    name += '_';
    for (int i = 0; i < 10; ++i) {
        // Remainder 0 gives '0', 1 gives '2', and both 2 and 3 give '1', so half the digits are
        // '1' on average. A folder "C:\Temp" could yield "C:\Temp\_1120111211.TMP".
        const unsigned digit = random() % 4;
        name += digit == 0 ? '0' : digit == 1 ? '2' : '1';
    }
    name += ".TMP";
    cp949::CopyToBuffer(buffer, kPathBufferSize, name);
    return 0;
}

// On failure value keeps its earlier content, since it is assigned only after a successful read.
bool ReadWinlogonUserinit(CScanEngine& engine, CTextString& value) {
    char buffer[kStringBufferSize];
    if (!ReadRegistryString(engine, registry::Root::LocalMachine,
                            "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", "Userinit", buffer))
        return false;
    value = buffer;
    return true;
}
