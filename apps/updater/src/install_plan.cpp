#include "updater/install_plan.h"

#include "platform/text.h"
#include "support/ascii.h"
#include "support/md5.h"
#include "support/regular_file.h"

#include <array>
#include <filesystem>
#include <istream>
#include <system_error>

namespace updater {

namespace stdfs = std::filesystem;
using qv::Error;
using qv::ErrorCode;

namespace {

std::vector<std::string> SplitParts(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        std::string_view part = path.substr(at, end - at);
        if (!part.empty() && part != ".")
            parts.emplace_back(part);
        at = end + 1;
    }
    return parts;
}

Error Failed(const std::error_code& ec, std::string_view what) {
    return Error::from_errno(ec.value(), what);
}

bool IsReadOnly(stdfs::perms perms) {
    using p = stdfs::perms;
    return (perms & (p::owner_write | p::group_write | p::others_write)) == p::none;
}

} // namespace

qv::Result<std::string> InstallTarget(std::string_view pathValue, std::string_view fileName,
                                      const InstallFolders& folders) {
    if (fileName.empty() || fileName == "." || fileName == ".." ||
        fileName.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
        return Error(ErrorCode::Invalid, "not a single file name: \"" + std::string(fileName) + "\"");
    const std::string hostName = QV_TRY(qv::platform::text::cp949_to_utf8(fileName));

    struct Macro {
        std::string_view name;
        const std::string* folder;
    };
    const std::array<Macro, 4> macros{{{"$PROGRAMDIR", &folders.programFilesFolder},
                                       {"$APP_PATH", &folders.programFolder},
                                       {"$SYSDIR", &folders.systemFolder},
                                       {"$WINDIR", &folders.windowsFolder}}};
    std::string expanded;
    std::string literal;
    auto flushLiteral = [&]() -> qv::Result<void> {
        std::string host = QV_TRY(qv::platform::text::cp949_to_utf8(literal));
        for (char& c : host)
            if (c == '\\')
                c = '/';
        expanded += host;
        literal.clear();
        return {};
    };
    for (std::size_t at = 0; at < pathValue.size();) {
        const Macro* found = nullptr;
        for (const Macro& macro : macros)
            if (pathValue.substr(at).starts_with(macro.name))
                found = &macro;
        if (found == nullptr) {
            literal += pathValue[at++];
            continue;
        }
        QV_TRY(flushLiteral());
        if (found->folder->empty())
            return Error(ErrorCode::Denied, std::string(found->name) + " names no folder known here");
        expanded += *found->folder + "/";
        at += found->name.size();
    }
    QV_TRY(flushLiteral());

    if (!expanded.starts_with('/'))
        return Error(ErrorCode::Denied, "the install folder \"" + std::string(pathValue) +
                                            "\" does not begin at a folder of the suite");
    const std::vector<std::string> parts = SplitParts(expanded);
    for (const std::string& part : parts)
        if (part == "..")
            return Error(ErrorCode::Denied,
                         "the install folder \"" + std::string(pathValue) + "\" holds \"..\"");
    const std::vector<std::string> base = SplitParts(folders.programFolder);
    if (folders.programFolder.empty() || parts.size() < base.size() ||
        !std::equal(base.begin(), base.end(), parts.begin()))
        return Error(ErrorCode::Denied,
                     "the install folder \"" + std::string(pathValue) + "\" lies outside the program folder");
    std::string target;
    for (const std::string& part : parts)
        target += "/" + part;
    return target + "/" + hostName;
}

qv::Result<std::string> FileMd5Hex(const std::string& path) {
    // A download or an installed file someone swapped for a FIFO is refused instead of hanging the update.
    auto file = qv::RegularFile::Open(path);
    if (!file)
        return Error(ErrorCode::NotFound, "cannot read " + path + " (" + file.error().message() + ")");
    qv::RegularFileBuffer buffer(*file);
    std::istream in(&buffer);
    Md5Context ctx;
    CMD5::Init(&ctx);
    std::array<char, 1 << 16> block;
    while (in) {
        in.read(block.data(), block.size());
        CMD5::Update(&ctx, block.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad())
        return Error(ErrorCode::Io, "cannot read " + path);
    unsigned char digest[16];
    CMD5::Final(digest, &ctx);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char byte : digest) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
    }
    return hex;
}

std::string AsideName(const std::string& target, const std::string& selfPath) {
    if (selfPath.empty() || target != selfPath)
        return target + ".qvold";
    const stdfs::path self(selfPath);
    return (self.parent_path() / self.stem()).string() + ".tmp";
}

CInstallTransaction::CInstallTransaction(std::string selfPath) : m_self(std::move(selfPath)) {}

CInstallTransaction::~CInstallTransaction() {
    if (!m_committed)
        Rollback();
}

qv::Result<void> CInstallTransaction::Check(std::vector<InstallStep> steps) {
    std::error_code ec;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const InstallStep& step = steps[i];
        const auto status = stdfs::symlink_status(step.staged, ec);
        if (ec || !stdfs::is_regular_file(status))
            return Error(ErrorCode::NotFound, "the download of " + step.fileName + " is missing");
        const auto size = stdfs::file_size(step.staged, ec);
        if (ec || size != step.size)
            return Error(ErrorCode::Format, "the download of " + step.fileName + " holds " +
                                                std::to_string(size) + " bytes, not " +
                                                std::to_string(step.size));
        if (step.md5) {
            const std::string got = QV_TRY(FileMd5Hex(step.staged));
            if (!ascii::EqualsNoCase(got, *step.md5))
                return Error(ErrorCode::Format, "the download of " + step.fileName + " has the MD5 " + got +
                                                    ", not " + *step.md5);
        }
        for (std::size_t j = 0; j < i; ++j)
            if (steps[j].target == step.target)
                return Error(ErrorCode::Invalid, "two downloads go to " + step.target);
        for (stdfs::path up = stdfs::path(step.target).parent_path(); up.has_relative_path();
             up = up.parent_path()) {
            const auto folder = stdfs::symlink_status(up, ec);
            if (!ec && stdfs::is_symlink(folder))
                return Error(ErrorCode::Denied, "the install folder " + up.string() + " is a link");
        }
        const auto target = stdfs::symlink_status(step.target, ec);
        if (!ec && stdfs::exists(target) && !stdfs::is_regular_file(target))
            return Error(ErrorCode::Denied, step.target + " is no plain file");
    }
    m_steps = std::move(steps);
    return {};
}

qv::Result<void> CInstallTransaction::Apply() {
    for (const InstallStep& step : m_steps) {
        std::error_code ec;
        Done done{step.target, std::nullopt, false, {}};
        auto fail = [&](Error error) -> qv::Result<void> {
            m_done.push_back(std::move(done));
            Rollback();
            return error;
        };
        std::vector<stdfs::path> missing;
        for (stdfs::path up = stdfs::path(step.target).parent_path();
             !stdfs::exists(up, ec) && up.has_relative_path(); up = up.parent_path())
            missing.push_back(up);
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            if (!stdfs::create_directory(*it, ec) && ec)
                return fail(Failed(ec, "cannot make the folder " + it->string()));
            done.madeFolders.push_back(it->string());
        }

        stdfs::perms mode =
            ascii::EndsWithNoCase(step.target, ".exe") ? stdfs::perms(0755) : stdfs::perms(0644);
        const auto old = stdfs::symlink_status(step.target, ec);
        if (!ec && stdfs::exists(old)) {
            if (!stdfs::is_regular_file(old))
                return fail(Error(ErrorCode::Denied, step.target + " is no plain file"));
            if (IsReadOnly(old.permissions()))
                return fail(Error(ErrorCode::Denied, step.target + " is read-only"));
            mode = old.permissions();
            const std::string aside = AsideName(step.target, m_self);
            stdfs::remove(aside, ec); // what an earlier run left under our own name
            stdfs::rename(step.target, aside, ec);
            if (ec)
                return fail(Failed(ec, "cannot set " + step.target + " aside"));
            done.aside = aside;
        }
        stdfs::permissions(step.staged, mode, ec);
        stdfs::rename(step.staged, step.target, ec);
        if (ec == std::errc::cross_device_link) {
            // Temp and the target on two file systems: a copy beside the target, renamed in whole.
            const std::string next = step.target + ".qvnew";
            ec.clear();
            stdfs::copy_file(step.staged, next, stdfs::copy_options::overwrite_existing, ec);
            if (!ec)
                stdfs::rename(next, step.target, ec);
            if (ec) {
                std::error_code ignored;
                stdfs::remove(next, ignored);
            } else {
                stdfs::remove(step.staged, ec);
                ec.clear();
            }
        }
        if (ec)
            return fail(Failed(ec, "cannot put " + step.fileName + " in place"));
        done.placed = true;
        m_done.push_back(std::move(done));
        m_installed.push_back(step.target);
    }
    return {};
}

void CInstallTransaction::Rollback() {
    std::error_code ec;
    for (auto it = m_done.rbegin(); it != m_done.rend(); ++it) {
        if (it->aside) {
            // rename replaces the new file in one step: the target never stands missing.
            stdfs::rename(*it->aside, it->target, ec);
        } else if (it->placed) {
            stdfs::remove(it->target, ec);
        }
        for (auto folder = it->madeFolders.rbegin(); folder != it->madeFolders.rend(); ++folder)
            stdfs::remove(*folder, ec); // only an empty one goes
    }
    m_done.clear();
    m_installed.clear();
}

void CInstallTransaction::Commit() {
    std::error_code ec;
    for (const Done& done : m_done)
        if (done.aside && done.target != m_self)
            stdfs::remove(*done.aside, ec);
    m_committed = true;
}

bool RemoveSelfUpdateLeftover(const std::string& programFolder, const std::string& selfPath) {
    if (selfPath.empty())
        return false;
    const stdfs::path left(AsideName(selfPath, selfPath));
    std::error_code ec;
    const auto folder = stdfs::canonical(programFolder, ec);
    if (ec || stdfs::canonical(left.parent_path(), ec) != folder || ec)
        return false;
    const auto status = stdfs::symlink_status(left, ec);
    if (ec || !stdfs::is_regular_file(status))
        return false;
    return stdfs::remove(left, ec);
}

} // namespace updater
