#pragma once

// The program-start check's view of the target (decisions.h, ImageProbe): a file's attributes and size,
// its copyright text, its "MZ" header, the signature engine's verdict and its MD5 digest.

#include "qvmonctrl/decisions.h"

#include <mutex>

namespace qv::platform::path {
class Resolver;
}

class CTargetImageProbe final : public ImageProbe {
public:
    // The signature engine serves one call at a time: kivenMutex is held around each scan.
    CTargetImageProbe(qv::platform::path::Resolver& resolver, std::mutex& kivenMutex)
        : m_resolver(resolver), m_kivenMutex(kivenMutex) {}

    std::optional<Facts> Stat(std::string_view windowsPath) override;
    std::optional<std::string> LegalCopyright(std::string_view windowsPath) override;
    bool HasMzHeader(std::string_view windowsPath) override;
    int Signature(std::string_view windowsPath, std::string& name) override;
    std::string Digest(std::string_view windowsPath) override;

private:
    qv::platform::path::Resolver& m_resolver;
    std::mutex& m_kivenMutex;
};
