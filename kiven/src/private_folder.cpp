#include "private_folder.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace kiven {
namespace fs = std::filesystem;
namespace {

using qv::Error;
using qv::ErrorCode;

// Names differ for every file the process makes, however many exist at once or in one second.
std::atomic<unsigned long long> g_next_name{0};

unsigned long long fresh_number() {
    static const unsigned long long start = [] {
        std::random_device device;
        return (static_cast<unsigned long long>(device()) << 20) ^ device();
    }();
    return start + g_next_name.fetch_add(1);
}

} // namespace

qv::Result<fs::path> CPrivateFolder::Path(std::string_view base) {
    std::string wanted(base);
    if (wanted.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        wanted = (tmp && *tmp) ? tmp : "/tmp";
    }
    // A cleaner of temporary folders may have removed the folder since; then a new one is made.
    std::error_code ec;
    if (!m_path.empty() && wanted == m_base &&
        fs::symlink_status(m_path, ec).type() == fs::file_type::directory)
        return m_path;
    Remove();
    fs::create_directories(wanted, ec);
    if (!fs::is_directory(wanted, ec))
        return Error(ErrorCode::Io, "temporary folder cannot be reached: " + wanted);
    // create_directory fails on any existing entry, a planted link included, so a folder it makes is
    // ours; nobody else can enter it once its permissions are cut to the owner's.
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::path(wanted) / ("kiven-" + std::to_string(fresh_number()));
        if (!fs::create_directory(candidate, ec)) {
            if (ec && ec != std::errc::file_exists)
                return Error(ErrorCode::Io, "cannot make a folder in " + wanted + ": " + ec.message());
            continue;
        }
        fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, ec);
        if (ec) {
            fs::remove(candidate, ec);
            return Error(ErrorCode::Io, "cannot make " + candidate.string() + " private");
        }
        m_path = candidate;
        m_base = wanted;
        return m_path;
    }
    return Error(ErrorCode::Io, "no free folder name in " + wanted);
}

void CPrivateFolder::Remove() {
    if (m_path.empty())
        return;
    std::error_code ec;
    fs::remove_all(m_path, ec);
    m_path.clear();
    m_base.clear();
}

qv::Result<CPrivateFile> CPrivateFile::Write(const fs::path& folder, std::string_view extension,
                                             std::string_view text) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path path = folder / ("KIV_" + std::to_string(fresh_number()) + std::string(extension));
        // "x": the file is made new or not at all (C11 fopen).
        std::FILE* file = std::fopen(path.c_str(), "wbx");
        if (!file) {
            std::error_code ec;
            if (fs::exists(path, ec))
                continue;
            return Error(ErrorCode::Io, "cannot create " + path.string());
        }
        CPrivateFile owned(path);
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
        bool written = !ec && std::fwrite(text.data(), 1, text.size(), file) == text.size();
        bool flushed = std::fflush(file) == 0;
        bool closed = std::fclose(file) == 0;
        if (!written)
            return Error(ErrorCode::Io, "cannot write " + path.string());
        if (!flushed || !closed)
            return Error(ErrorCode::Io, "cannot flush " + path.string());
        return owned;
    }
    return Error(ErrorCode::Io, "no free file name in " + folder.string());
}

CPrivateFile::~CPrivateFile() {
    if (m_path.empty())
        return;
    std::error_code ec;
    fs::remove(m_path, ec);
}

} // namespace kiven
