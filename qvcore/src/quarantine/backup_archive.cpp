#include "qvcore/backup_archive.h"

#include "platform/fs.h"
#include "platform/path.h"
#include "platform/suite.h"
#include "platform/text.h"
#include "qvcore/registry_journal.h"
#include "qvcore/scan_context.h"
#include "support/md5.h"
#include "support/text_string.h"
#include "support/zip_file.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

namespace registry = qv::platform::registry;
namespace fs = qv::platform::fs;
namespace path = qv::platform::path;
namespace stdfs = std::filesystem;

// The one definition of the password seed; docs/formats.md gives it too.
const char kQuarantinePasswordSeed[] = "qvQuarantine/Morva:2007#Backup!";
static_assert(sizeof kQuarantinePasswordSeed == 32, "the password seed has 31 characters");

namespace {

using qv::platform::suite::kSettingsKey;
constexpr const char* kKeepDaysValue = "QUARANTIN_KEEP_DAY";
constexpr int kDefaultKeepDays = 7;
constexpr int kMaxKeepDays = 90;
// Folders nest no deeper than a 260-byte path allows; the bound also ends a walk through a link loop.
constexpr int kMaxFolderDepth = 128;

int ClampKeepDays(int days) {
    return std::clamp(days, 1, kMaxKeepDays);
}

std::string UpperPath(std::string_view windowsPath) {
    CTextString upper{std::string(windowsPath)};
    upper.MakeUpper();
    return std::string(upper.View());
}

std::string LowerPath(std::string_view windowsPath) {
    CTextString lower{std::string(windowsPath)};
    lower.MakeLower();
    return std::string(lower.View());
}

bool IsDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Days since 1970-01-01 of a proleptic Gregorian date.
long DaysOfDate(int date) {
    using namespace std::chrono;
    const year_month_day ymd{year{date / 10000}, month{static_cast<unsigned>(date / 100 % 100)},
                             day{static_cast<unsigned>(date % 100)}};
    return sys_days(ymd).time_since_epoch().count();
}

bool IsCalendarDate(int date) {
    using namespace std::chrono;
    const year_month_day ymd{year{date / 10000}, month{static_cast<unsigned>(date / 100 % 100)},
                             day{static_cast<unsigned>(date % 100)}};
    return date >= 19800101 && ymd.ok();
}

} // namespace

CBackupArchive::CBackupArchive(std::string programFolder,
                               std::function<qv::Result<CTargetMachine*>()> machine)
    : m_programFolder(std::move(programFolder)), m_machine(std::move(machine)) {
    Initialize();
}

CBackupArchive::~CBackupArchive() = default;

qv::Result<CTargetMachine*> CBackupArchive::Machine() const {
    auto machine = m_machine ? m_machine() : qv::Result<CTargetMachine*>(nullptr);
    if (machine && *machine == nullptr)
        return qv::Error(qv::ErrorCode::Invalid, "the quarantine has no target");
    return machine;
}

qv::Result<registry::Registry*> CBackupArchive::Registry() const {
    CTargetMachine* machine = QV_TRY(Machine());
    return machine->Registry();
}

std::tm CBackupArchive::LocalNow() const {
    const std::time_t now = m_clock ? m_clock() : std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

std::string CBackupArchive::BuildPassword(std::string_view seed) {
    char digest[33] = {};
    const std::string text(seed);
    CMD5::Md5HexString(text.c_str(), digest);
    std::string password;
    for (std::size_t i = 0; i < seed.size() && i < 32; ++i) {
        password += digest[i];
        password += seed[i];
    }
    return password;
}

std::string CBackupArchive::ArchiveBaseName(const std::tm& local) {
    char name[40];
    std::snprintf(name, sizeof name, "%04d%02d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_wday, local.tm_hour, local.tm_min, local.tm_sec);
    return name;
}

CBackupArchive::NameInfo CBackupArchive::ParseArchiveName(std::string_view name) {
    if (name.size() < 16 || !IsDigits(name.substr(0, 16)))
        return {};
    std::string_view rest = name.substr(16);
    if (rest.starts_with("_")) {
        const std::size_t dash = rest.find('-');
        if (!IsDigits(rest.substr(1, dash == std::string_view::npos ? std::string_view::npos : dash - 1)))
            return {};
        rest = dash == std::string_view::npos ? std::string_view() : rest.substr(dash);
    }
    NameInfo info;
    if (!rest.empty()) {
        // "-<log entries>-<items>-<size>"
        int fields = 0;
        while (!rest.empty()) {
            if (rest.front() != '-')
                return {};
            rest.remove_prefix(1);
            const std::size_t next = rest.find('-');
            if (!IsDigits(rest.substr(0, next)))
                return {};
            rest = next == std::string_view::npos ? std::string_view() : rest.substr(next);
            ++fields;
        }
        if (fields != 3)
            return {};
        info.finished = true;
    }
    const int date = std::stoi(std::string(name.substr(0, 8)));
    if (!IsCalendarDate(date))
        return {};
    info.date = date;
    return info;
}

bool CBackupArchive::IsExpired(int date, int keepDays, int today) {
    if (!IsCalendarDate(date) || !IsCalendarDate(today))
        return false;
    // Earlier versions counted 30-day months; the calendar count keeps a promise those broke in February.
    int year = date / 10000, month = date / 100 % 100, day = date % 100 + keepDays;
    while (day > 30) {
        day -= 30;
        ++month;
    }
    while (month > 12) {
        month -= 12;
        ++year;
    }
    const int counted = year * 10000 + month * 100 + day;
    return today > counted && DaysOfDate(today) > DaysOfDate(date) + keepDays;
}

void CBackupArchive::Initialize() {
    m_backupFolder = (stdfs::path(m_programFolder) / "Backup").string();
    // Every target the suite supports is of the NT family, version 5 or later.
    m_registryHeader = std::string(kRegistryHeaderV5);
    m_password = BuildPassword(kQuarantinePasswordSeed);
    ReadKeepDays();
}

void CBackupArchive::ReadKeepDays() {
    m_keepDays = kDefaultKeepDays;
    // Without a target's registry the default stands; the setting is asked again after the target changes.
    registry::Registry* reg = Registry().value_or(nullptr);
    if (reg == nullptr)
        return;
    auto key = reg->open_key(registry::Root::CurrentUser, kSettingsKey);
    auto text = key ? key->query_string(kKeepDaysValue) : qv::Result<std::string>(key.error());
    if (text) {
        m_keepDays = ClampKeepDays(std::atoi(text->c_str()));
        return;
    }
    if (auto made = reg->create_key(registry::Root::CurrentUser, kSettingsKey))
        (void)made->set_string(kKeepDaysValue, std::to_string(kDefaultKeepDays));
}

int CBackupArchive::SetKeepDays(int days) {
    m_keepDays = ClampKeepDays(days);
    auto reg = Registry();
    if (!reg)
        return registry::win32_error(reg.error());
    auto key = (*reg)->create_key(registry::Root::CurrentUser, kSettingsKey);
    if (!key)
        return registry::win32_error(key.error());
    auto written = key->set_string(kKeepDaysValue, std::to_string(m_keepDays));
    return written ? registry::kErrorSuccess : registry::win32_error(written.error());
}

void CBackupArchive::PurgeOldBackups() {
    if (m_purgeSuppressed)
        return;
    const std::tm now = LocalNow();
    const int today = (now.tm_year + 1900) * 10000 + (now.tm_mon + 1) * 100 + now.tm_mday;
    std::error_code ec;
    for (stdfs::directory_iterator it(m_backupFolder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->is_symlink(ec))
            continue;
        const std::string name = it->path().filename().string();
        const NameInfo info = ParseArchiveName(name);
        if (info.date == 0 || it->path().string() == m_archivePath)
            continue;
        bool remove = false;
        if (!info.finished) {
            // An archive closed without its file list cannot be restored; one that has the list was
            // finished and only its rename failed, so it is kept like a finished one.
            auto reader = ZipFileReader::Open(it->path().string(), m_password);
            remove = !reader || !(*reader)->Find("FILE.JML");
        }
        if (!remove)
            remove = IsExpired(info.date, m_keepDays, today);
        if (remove)
            stdfs::remove(it->path(), ec), ec.clear();
    }
}

int CBackupArchive::Create() {
    // The settings program may have changed the keep days since.
    ReadKeepDays();
    PurgeOldBackups();
    if (m_writer) {
        // Left unfinished: without its file list it is removed by the next purge.
        (void)m_writer->Close();
        m_writer.reset();
    }
    m_archivePath.clear();
    m_registryText = m_registryHeader + "\r\n\r\n";
    m_logText.clear();
    m_fileList = "[PATH]\r\n";
    m_itemCount = m_fileCount = m_logCount = 0;
    m_lastMember = -1;
    m_paths.Clear();
    m_unsaved.clear();
    m_savedPaths.clear();
    m_unsavedReason.clear();

    std::error_code ec;
    stdfs::create_directories(m_backupFolder, ec);
    const std::string base = ArchiveBaseName(LocalNow());
    for (int suffix = 0; suffix < 1000; ++suffix) {
        const std::string name = suffix == 0 ? base : base + "_" + std::to_string(suffix);
        // A finished archive of the same second has this name with its counts behind.
        bool taken = false;
        for (stdfs::directory_iterator it(m_backupFolder, ec), end; !ec && it != end; it.increment(ec))
            if (const std::string other = it->path().filename().string();
                other == name || other.starts_with(name + "-"))
                taken = true;
        if (taken)
            continue;
        const std::string candidate = (stdfs::path(m_backupFolder) / name).string();
        auto writer = ZipFileWriter::Create(candidate, m_password);
        if (writer) {
            m_writer = std::move(*writer);
            m_archivePath = candidate;
            break;
        }
        if (writer.error().code() != qv::ErrorCode::Exists)
            break;
    }
    return 0;
}

int CBackupArchive::NextMemberNumber() {
    m_lastMember = std::max(m_lastMember + 1, m_itemCount);
    return m_lastMember;
}

bool CBackupArchive::AlreadySaved(const std::string& windowsPath) {
    const std::string upper = UpperPath(windowsPath);
    if (m_paths.HasEntry("FLAG", upper))
        return true;
    m_paths.SetEntry("FLAG", upper, "OK");
    return false;
}

void CBackupArchive::MarkUnsaved(const std::string& windowsPath, std::string_view why) {
    m_unsaved.push_back(windowsPath + ": " + std::string(why));
    m_unsavedReason[UpperPath(windowsPath)] = std::string(why);
    if (m_unsavedStore != nullptr)
        m_unsavedStore->SetEntry(LowerPath(windowsPath), "FILTER", "UNSAVED");
}

bool CBackupArchive::SaveOneFile(const std::string& windowsPath, const std::string& hostPath) {
    if (!m_writer) {
        MarkUnsaved(windowsPath, "no quarantine archive is open");
        return false;
    }
    const int number = NextMemberNumber();
    auto added = m_writer->AddFile(std::to_string(number), hostPath);
    if (!added) {
        MarkUnsaved(windowsPath, added.error().message());
        return false;
    }
    m_fileList += std::to_string(number) + "=" + windowsPath + "|0\r\n";
    ++m_itemCount;
    ++m_fileCount;
    m_savedPaths.insert(UpperPath(windowsPath));
    return true;
}

bool CBackupArchive::SaveFolder(const std::string& windowsPath, const std::string& hostPath, int depth) {
    if (!m_writer) {
        MarkUnsaved(windowsPath, "no quarantine archive is open");
        return false;
    }
    const int number = NextMemberNumber();
    if (auto added = m_writer->AddFolder(std::to_string(number), MemberTime::Now()); !added) {
        MarkUnsaved(windowsPath, added.error().message());
        return false;
    }
    m_fileList += std::to_string(number) + "=" + windowsPath + "|1\r\n";
    ++m_itemCount;
    if (depth > kMaxFolderDepth) {
        MarkUnsaved(windowsPath, "folders nested too deep");
        return false;
    }
    auto machine = Machine();
    if (!machine) {
        MarkUnsaved(windowsPath, machine.error().message());
        return false;
    }
    auto entries = fs::find((*machine)->Resolver(), path::join(windowsPath, "*.*"));
    if (!entries) {
        MarkUnsaved(windowsPath, entries.error().message());
        return false;
    }
    bool whole = true;
    for (const fs::FileInfo& entry : *entries) {
        const std::string child = path::join(windowsPath, entry.name);
        if (AlreadySaved(child)) {
            // Met before in this run: the folder is whole only when that save succeeded.
            whole = whole && !m_unsavedReason.contains(UpperPath(child));
            continue;
        }
        const std::string childHost = (stdfs::path(hostPath) / entry.name).string();
        std::error_code ec;
        if (stdfs::is_symlink(childHost, ec)) {
            // A link is neither followed nor saved; the repair removes only the link.
            continue;
        }
        const bool saved = (entry.attributes & fs::kDirectory) ? SaveFolder(child, childHost, depth + 1)
                                                               : SaveOneFile(child, childHost);
        whole = whole && saved;
    }
    if (whole) {
        m_savedPaths.insert(UpperPath(windowsPath));
        return true;
    }
    // The repair deletes a folder whole; one that holds an unsaved file must stay.
    m_unsavedReason.emplace(UpperPath(windowsPath), "it holds something that could not be saved");
    if (m_unsavedStore != nullptr)
        m_unsavedStore->SetEntry(LowerPath(windowsPath), "FILTER", "UNSAVED");
    return false;
}

int CBackupArchive::AddFile(const char* windowsPath) {
    if (windowsPath == nullptr)
        return 1;
    const std::string pathText(windowsPath);
    if (AlreadySaved(pathText))
        return 1;
    auto machine = Machine();
    if (!machine) {
        MarkUnsaved(pathText, machine.error().message());
        return 0;
    }
    path::Resolver& resolver = (*machine)->Resolver();
    auto info = fs::stat(resolver, pathText);
    if (!info && info.error().code() == qv::ErrorCode::NotFound)
        return 1;
    if (!info) {
        // There but unreadable: not saved, so the repair leaves it.
        MarkUnsaved(pathText, info.error().message());
        return 0;
    }
    auto host = resolver.to_host(pathText);
    if (!host) {
        MarkUnsaved(pathText, host.error().message());
        return 0;
    }
    if (info->attributes & fs::kDirectory)
        SaveFolder(pathText, *host, 0);
    else
        SaveOneFile(pathText, *host);
    return 0;
}

namespace {

// The key path as the hive spells it: a repair's lines are lower case, and a restore must give the keys
// back their own names. A part the hive does not hold keeps the caller's spelling.
std::string StoredKeyPath(const registry::Registry& reg, registry::Root root, std::string_view path) {
    std::string stored;
    registry::Key at = reg.root(root);
    bool found = true;
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string part(path.substr(start, end - start));
        start = end + 1;
        if (part.empty())
            continue;
        if (found) {
            found = false;
            if (auto names = at.subkey_names()) {
                for (const std::string& name : *names) {
                    if (qv::platform::text::equal_ignoring_case_cp949(name, part)) {
                        part = name;
                        if (auto next = at.open(name)) {
                            at = *next;
                            found = true;
                        }
                        break;
                    }
                }
            }
        }
        stored += (stored.empty() ? "" : "\\") + part;
    }
    return stored;
}

// The value name as the key spells it.
std::string StoredValueName(const registry::Key& key, std::string_view name) {
    for (const std::string& stored : key.value_names().value_or(std::vector<std::string>{}))
        if (qv::platform::text::equal_ignoring_case_cp949(stored, name))
            return stored;
    return std::string(name);
}

} // namespace

int CBackupArchive::ExportRegistryEntry(registry::Root root, const char* subKey, const char* valueName) {
    ++m_itemCount;
    auto opened = Registry();
    if (!opened)
        m_logText += "registry not saved: " + opened.error().message() + "\r\n";
    registry::Registry* reg = opened.value_or(nullptr);
    const std::string keyPath =
        reg != nullptr ? StoredKeyPath(*reg, root, subKey ? subKey : "") : (subKey ? subKey : "");
    auto key = reg ? reg->open_key(root, keyPath)
                   : qv::Result<registry::Key>(qv::Error(qv::ErrorCode::NotFound, ""));
    if (!key) {
        m_registryText += "[" + std::string(RegistryRootName(root)) + "\\" + keyPath + "]\r\n";
        return 1;
    }
    if (valueName == nullptr)
        AppendKeyExport(*key, m_registryText);
    else
        AppendValueExport(*key, StoredValueName(*key, valueName), m_registryText);
    return 1;
}

void CBackupArchive::AddLogEntry(std::string_view text) {
    m_logText.append(text);
    m_logText += "\r\n";
    ++m_logCount;
}

int CBackupArchive::Close() {
    if (!m_writer)
        return 0;
    const MemberTime now = MemberTime::Now();
    bool journal = static_cast<bool>(m_writer->AddBytes("File.jml", m_fileList, now));
    journal = static_cast<bool>(m_writer->AddBytes("Reg.jml", m_registryText, now)) && journal;
    journal = static_cast<bool>(m_writer->AddBytes("Log.txt", m_logText, now)) && journal;
    const stdfs::path info = stdfs::path(m_programFolder) / "temp" / "Info.avs";
    std::error_code ec;
    if (stdfs::is_regular_file(info, ec)) {
        (void)m_writer->AddFile("Info.avs", info.string());
    }
    const bool closed = static_cast<bool>(m_writer->Close()) && journal;
    m_writer.reset();
    if (!closed) {
        // An archive that could not be finished saves nothing: every path it was to hold stays unsaved.
        for (std::size_t start = 0; start < m_fileList.size();) {
            std::size_t end = m_fileList.find("\r\n", start);
            if (end == std::string::npos)
                end = m_fileList.size();
            const std::string line = m_fileList.substr(start, end - start);
            const std::size_t eq = line.find('='), bar = line.rfind('|');
            if (eq != std::string::npos && bar != std::string::npos && bar > eq)
                MarkUnsaved(line.substr(eq + 1, bar - eq - 1), "the archive could not be finished");
            start = end + 2;
        }
    }
    m_fileList.clear();
    m_registryText.clear();
    m_logText.clear();
    m_paths.Clear();

    const std::string written = std::exchange(m_archivePath, std::string());
    if (m_logCount == 0 || m_itemCount == 0 || !closed) {
        // Nothing saved, or an archive that could not be finished: the repair must not count on it.
        stdfs::remove(written, ec);
        return 0;
    }
    const auto size = stdfs::file_size(written, ec);
    const std::string finished = written + "-" + std::to_string(m_logCount) + "-" +
                                 std::to_string(m_itemCount) + "-" + std::to_string(ec ? 0 : size);
    // Create found no archive of this name and its counts; should the rename fail all the same, the file
    // keeps its unfinished name and, since it holds its file list, the purge keeps it like a finished one.
    if (!stdfs::exists(finished, ec))
        stdfs::rename(written, finished, ec);
    return 0;
}

std::optional<std::string> CBackupArchive::WhyNotSaved(std::string_view windowsPath) const {
    const std::string upper = UpperPath(windowsPath);
    if (auto reason = m_unsavedReason.find(upper); reason != m_unsavedReason.end())
        return "not saved in the quarantine archive: " + reason->second;
    if (m_savedPaths.contains(upper))
        return std::nullopt;
    return std::string("not saved in the quarantine archive");
}
