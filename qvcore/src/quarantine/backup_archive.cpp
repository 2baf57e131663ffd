// The quarantine archive's life: its name, password, keep days and purge, and Create and Close over its
// parts: the writer (archive_writer.h), the journals (quarantine_journals.h) and the restore
// (archive_restore.h).

#include "qvcore/backup_archive.h"

#include "platform/setting_names.h"
#include "platform/suite.h"
#include "quarantine/archive_restore.h"
#include "quarantine/archive_writer.h"
#include "quarantine/quarantine_journals.h"
#include "qvcore/scan_context.h"
#include "support/md5.h"
#include "support/zip_file.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

namespace registry = qv::platform::registry;
namespace stdfs = std::filesystem;

// The one definition of the password seed; docs/formats.md gives it too.
const char kQuarantinePasswordSeed[] = "qvQuarantine/Morva:2007#Backup!";
// sizeof counts the terminating NUL, so 32 means 31 characters. BuildPassword stops at 32
// characters, so the whole seed takes part in the password.
static_assert(sizeof kQuarantinePasswordSeed == 32, "the password seed has 31 characters");

namespace {

using qv::platform::suite::kSettingsKey;
constexpr std::string_view kKeepDaysValue = qv::platform::setting_names::kQuarantineKeepDays;
constexpr int kDefaultKeepDays = 7;
constexpr int kMaxKeepDays = 90;

// Brings any number into 1 to 90: 0 and negative numbers become 1, and 200 becomes 90.
int ClampKeepDays(int days) {
    return std::clamp(days, 1, kMaxKeepDays);
}

// An empty text is not a number, so an empty field in an archive name makes ParseArchiveName
// refuse the name.
bool IsDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Days since 1970-01-01 of a proleptic Gregorian date.
long DaysOfDate(int date) {
    using namespace std::chrono;
    // Splits a number such as 20240229 into 2024, 2 and 29. The date must be a real one, which
    // IsExpired checks before it calls this.
    const year_month_day ymd{year{date / 10000}, month{static_cast<unsigned>(date / 100 % 100)},
                             day{static_cast<unsigned>(date % 100)}};
    return sys_days(ymd).time_since_epoch().count();
}

// Refuses dates the calendar lacks, such as 20230230, and any before 1980. ParseArchiveName relies
// on it to turn away names that merely start with 16 digits.
bool IsCalendarDate(int date) {
    using namespace std::chrono;
    const year_month_day ymd{year{date / 10000}, month{static_cast<unsigned>(date / 100 % 100)},
                             day{static_cast<unsigned>(date % 100)}};
    return date >= 19800101 && ymd.ok();
}

} // namespace

// The writer and the restore get a callback instead of a machine, so they ask for the current
// target when they need it. The callbacks hold this, so the object must stay at its address.
// Initialize comes last because it reads the setting through m_machine.
CBackupArchive::CBackupArchive(std::string programFolder, QuarantineMachine machine)
    : m_programFolder(std::move(programFolder)), m_machine(std::move(machine)),
      m_writer(std::make_unique<CArchiveWriter>([this] { return Machine(); })),
      m_journals(std::make_unique<CQuarantineJournals>()),
      m_restore(std::make_unique<CArchiveRestore>(m_programFolder, [this] { return Machine(); })) {
    Initialize();
}

CBackupArchive::~CBackupArchive() = default;

// Turns both an unset callback and a null machine into an error, so a caller that got a value can
// use the pointer without a null check. Other errors pass through unchanged.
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

// Interleaves the seed with the hex MD5 of itself, digest character first: 31 seed characters give
// a password of 62. Archives already written open only with the password they were made with, so a
// change here locks them out of restore.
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

// Gives 16 digits: date, two-digit weekday (Sunday is 00), then time. Friday 2024-03-15 at
// 14:05:09 becomes 2024031505140509. ParseArchiveName depends on this length and on the date
// coming first.
std::string CBackupArchive::ArchiveBaseName(const std::tm& local) {
    char name[40];
    std::snprintf(name, sizeof name, "%04d%02d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_wday, local.tm_hour, local.tm_min, local.tm_sec);
    return name;
}

// Reads 16 digits, an optional "_n" and, on a finished archive, three number fields.
// "2024031505140509_2-3-5-20480" gives date 20240315 and finished; without the three fields it is
// unfinished. Anything else gives an empty result, whose date 0 tells the purge that the file is
// not an archive.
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
        // Each pass takes off one dash and its digits and leaves rest at the next dash:
        // "-3-5-20480", then "-5-20480", then "-20480". Two dashes in a row leave an empty field
        // and are refused.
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
    // Eight characters already known to be digits fit an int, so stoi cannot throw here.
    const int date = std::stoi(std::string(name.substr(0, 8)));
    if (!IsCalendarDate(date))
        return {};
    info.date = date;
    return info;
}

// An archive expires only when both the 30-day-month count and the calendar count have passed. For
// 20230225 kept 7 days, the first count gives 20230302, but the calendar keeps the archive through
// 4 March, so it expires on 5 March. A date that is not real never expires.
bool CBackupArchive::IsExpired(int date, int keepDays, int today) {
    if (!IsCalendarDate(date) || !IsCalendarDate(today))
        return false;
    // Earlier versions counted 30-day months; the calendar count keeps a promise those broke in February.
    int year = date / 10000, month = date / 100 % 100, day = date % 100 + keepDays;
    // The result may be a day the calendar lacks, such as 20230230. That does no harm, as it is
    // compared only as a number.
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
    m_password = BuildPassword(kQuarantinePasswordSeed);
    ReadKeepDays();
}

// The default is set first, so every failure below leaves 7 days in force.
void CBackupArchive::ReadKeepDays() {
    m_keepDays = kDefaultKeepDays;
    // Without a target's registry the default stands; the setting is asked again after the target changes.
    registry::Registry* reg = Registry().value_or(nullptr);
    if (reg == nullptr)
        return;
    auto key = reg->open_key(registry::Root::CurrentUser, kSettingsKey);
    // A key that did not open passes its error on as the text's, so one test covers both failures.
    auto text = key ? key->query_string(kKeepDaysValue) : qv::Result<std::string>(key.error());
    if (text) {
        // Text without a leading number reads as 0 and so becomes 1 day, not the default.
        m_keepDays = ClampKeepDays(std::atoi(text->c_str()));
        return;
    }
    // With no readable value, the default is written out. A failed write is ignored because
    // m_keepDays already holds the same number.
    if (auto made = reg->create_key(registry::Root::CurrentUser, kSettingsKey))
        (void)made->set_string(kKeepDaysValue, std::to_string(kDefaultKeepDays));
}

// The clamped number takes effect in this object even when the registry write fails, but the next
// ReadKeepDays, which Create calls, replaces it. Returns a Win32 error code.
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
    // Has the same YYYYMMDD form as the date in an archive name, so IsExpired can compare the two.
    const int today = (now.tm_year + 1900) * 10000 + (now.tm_mon + 1) * 100 + now.tm_mday;
    std::error_code ec;
    for (stdfs::directory_iterator it(m_backupFolder, ec), end; !ec && it != end; it.increment(ec)) {
        // is_regular_file follows links, so links need their own test to be left alone.
        if (!it->is_regular_file(ec) || it->is_symlink(ec))
            continue;
        const std::string name = it->path().filename().string();
        const NameInfo info = ParseArchiveName(name);
        // Files with foreign names are never deleted, nor is the archive being written, whose name
        // still looks unfinished.
        if (info.date == 0 || it->path().string() == m_writer->ArchivePath())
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
        // The loop ends on a set ec, so the error of one failed delete is cleared and the
        // remaining archives are still looked at.
        if (remove)
            stdfs::remove(it->path(), ec), ec.clear();
    }
}

// The keep days must be read before the purge uses them. Returns 0 even when no archive could be
// opened; IsOpen tells the difference.
int CBackupArchive::Create() {
    // The settings program may have changed the keep days since.
    ReadKeepDays();
    PurgeOldBackups();
    m_journals->Start();
    (void)m_writer->Open(m_backupFolder, ArchiveBaseName(LocalNow()), m_password);
    return 0;
}

int CBackupArchive::Close() {
    if (!m_writer->IsOpen())
        return 0;
    const std::string info = (stdfs::path(m_programFolder) / "temp" / "Info.avs").string();
    // Finish reads the journals' own texts, not copies, so they may be cleared only after it
    // returns.
    const bool finished =
        m_writer->Finish(m_journals->RegistryText(), m_journals->LogText(), m_journals->LogEntries(), info);
    m_journals->Clear();
    return finished ? 0 : 1;
}

bool CBackupArchive::IsOpen() const {
    return m_writer->IsOpen();
}

const std::string& CBackupArchive::ArchivePath() const {
    return m_writer->ArchivePath();
}

int CBackupArchive::AddFile(const char* windowsPath) {
    return m_writer->AddFile(windowsPath);
}

// Counts the item even when the registry cannot be reached, since the journal then still names the
// key. The return value is 1 in either case and says nothing about success.
int CBackupArchive::ExportRegistryEntry(registry::Root root, const char* subKey, const char* valueName) {
    m_writer->CountJournalItem();
    m_journals->ExportRegistryEntry(Registry(), root, subKey, valueName);
    return 1;
}

void CBackupArchive::AddLogEntry(std::string_view text) {
    m_journals->AddLogEntry(text);
}

const std::vector<std::string>& CBackupArchive::UnsavedPaths() const {
    return m_writer->UnsavedPaths();
}

void CBackupArchive::SetUnsavedStore(CKeyedStringStore* store) {
    m_writer->SetUnsavedStore(store);
}

std::optional<std::string> CBackupArchive::WhyNotSaved(std::string_view windowsPath) const {
    return m_writer->WhyNotSaved(windowsPath);
}

// Restore uses the password Create writes with, built once in Initialize.
int CBackupArchive::OpenForRestore(const char* archivePath) {
    return m_restore->Open(archivePath, m_password);
}

int CBackupArchive::RestoreStep() {
    return m_restore->Step();
}

int CBackupArchive::GetRestoreCount() const {
    return m_restore->Count();
}

bool CBackupArchive::ViewLog(const char* archivePath) {
    return m_restore->ViewLog(archivePath, m_password);
}

const std::string& CBackupArchive::ViewText() const {
    return m_restore->ViewText();
}

const std::vector<std::string>& CBackupArchive::RestoreNotes() const {
    return m_restore->Notes();
}

const CBackupArchive::RestoreResult& CBackupArchive::LastRestoreResult() const {
    return m_restore->LastResult();
}
