/*
 * Keeps a list of names as registry values and offers it through plain C functions. Each exported
 * function rejects null pointers, then calls the one process-wide list inside a guard that turns
 * an exception into that function's failure result. The registry is the authority: adding and
 * checking look there, while counting and reading by index use a copy in memory that Load fills
 * and that Init, Add and Delete keep in step. One mutex covers both, held for a single call, so an
 * index is good only until another thread changes the list.
 */
#include "viziv/viziv.h"

#include "common/settings.h"
#include "platform/registry.h"
#include "platform/suite.h"
#include "support/cp949.h"
#include "support/export.h"
#include "support/text_string.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace registry = qv::platform::registry;

using qv::platform::suite::kExceptKey;
// Includes the closing NUL, so the longest name Add accepts is 255 bytes; every name it stores
// therefore fits GetData's buffer uncut.
constexpr std::size_t kNameBuffer = 256;

class CExceptionList {
public:
    int Init() {
        std::lock_guard lock(m_mutex);
        m_names.clear();
        auto* reg = Registry();
        if (reg == nullptr)
            return 1;
        auto key = reg->open_key(registry::Root::CurrentUser, kExceptKey);
        // A key that does not exist is an empty list already, hence success; other errors are
        // failures.
        if (!key)
            return key.error().code() == qv::ErrorCode::NotFound ? 0 : 1;
        return key->delete_tree("") ? 0 : 1;
    }

    int Add(std::string_view name) {
        if (name.empty() || name.size() >= kNameBuffer)
            return 1;
        std::lock_guard lock(m_mutex);
        auto* reg = Registry();
        if (reg == nullptr)
            return 1;
        // Asks the stored list, not the copy, so a name another program has added also gives -1.
        // Remember then brings the copy up to date.
        if (auto key = reg->open_key(registry::Root::CurrentUser, kExceptKey); key && key->has_value(name)) {
            Remember(name);
            return -1;
        }
        if (!common::WriteRegistryDword(*reg, registry::Root::CurrentUser, kExceptKey, name, 0))
            return 1;
        Remember(name);
        return 0;
    }

    int Delete(std::string_view name) {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_names, [&](const std::string& n) {
            return CTextString::Lowered(n) == CTextString::Lowered(name);
        });
        auto* reg = Registry();
        if (reg == nullptr || name.empty())
            return 1;
        auto deleted = common::DeleteRegistryValue(*reg, registry::Root::CurrentUser, kExceptKey, name);
        if (deleted)
            return 0;
        return deleted.error().code() == qv::ErrorCode::NotFound ? -1 : 1;
    }

    int Load() {
        std::lock_guard lock(m_mutex);
        m_names.clear();
        auto* reg = Registry();
        if (reg == nullptr)
            return 1;
        auto key = reg->open_key(registry::Root::CurrentUser, kExceptKey);
        if (!key)
            return key.error().code() == qv::ErrorCode::NotFound ? 0 : 1;
        // Three outcomes: an error returns 1 and keeps the names read so far, an empty result
        // marks the end and returns 0, and a name is added.
        for (std::uint32_t i = 0;; ++i) {
            auto name = key->enum_value_name(i);
            if (!name)
                return 1;
            if (!*name)
                return 0;
            // A key's default value has an empty name and is not an entry.
            if (!(*name)->empty())
                m_names.push_back(**name);
        }
    }

    int Count() {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_names.size());
    }

    int GetData(int index, char* buffer) {
        std::lock_guard lock(m_mutex);
        if (index < 0 || static_cast<std::size_t>(index) >= m_names.size())
            return -1;
        cp949::CopyToBuffer(buffer, kNameBuffer, m_names[static_cast<std::size_t>(index)]);
        return 0;
    }

    bool Checkup(std::string_view text) {
        if (text.empty())
            return false;
        std::lock_guard lock(m_mutex);
        auto* reg = Registry();
        if (reg == nullptr)
            return false;
        // Value names compare without regard to case, as the registry's do; each call sees the list as
        // it is stored now, whoever changed it.
        auto key = reg->open_key(registry::Root::CurrentUser, kExceptKey);
        return key && key->has_value(text);
    }

private:
    // Opens the registry on first use and keeps it. A failure is not remembered, so the next call
    // tries again. Call it with m_mutex held.
    registry::Registry* Registry() {
        if (!m_registry) {
            auto opened = common::OpenTargetRegistry();
            if (!opened)
                return nullptr;
            m_registry = std::make_unique<registry::Registry>(std::move(*opened));
        }
        return m_registry.get();
    }

    // Keeps the copy free of duplicates regardless of case: after "Adware.X", "ADWARE.X" changes
    // nothing and the first spelling stays. The caller holds m_mutex, which is not recursive, so
    // it must not be locked here.
    void Remember(std::string_view name) {
        for (const std::string& n : m_names)
            if (CTextString::Lowered(n) == CTextString::Lowered(name))
                return;
        m_names.emplace_back(name);
    }

    std::mutex m_mutex;
    std::unique_ptr<registry::Registry> m_registry;
    std::vector<std::string> m_names;
};

// Built on the first call, which the language makes safe between threads.
CExceptionList& List() {
    static CExceptionList list;
    return list;
}

} // namespace

extern "C" {

int Aaw_Init(void) {
    return qv::GuardExport(1, [] { return List().Init(); });
}

int Aaw_Add(const char* name, int /*flag*/) {
    // The null test comes before the call because making a string_view from a null pointer is
    // undefined.
    return qv::GuardExport(1, [&] { return name != nullptr ? List().Add(name) : 1; });
}

int Aaw_Delete(const char* name) {
    return qv::GuardExport(1, [&] { return name != nullptr ? List().Delete(name) : 1; });
}

int Aaw_Load(void) {
    return qv::GuardExport(1, [] { return List().Load(); });
}

int Aaw_Count(void) {
    return qv::GuardExport(0, [] { return List().Count(); });
}

int Aaw_GetData(int index, char* buffer) {
    return qv::GuardExport(-1, [&] { return buffer != nullptr ? List().GetData(index, buffer) : -1; });
}

int Aaw_Checkup(const char* text) {
    return qv::GuardExport(0, [&] { return text != nullptr && List().Checkup(text) ? 1 : 0; });
}

} // extern "C"
