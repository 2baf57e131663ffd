// Restore of a quarantine archive, which is outside input: a crafted or damaged archive must neither write
// outside the target nor damage what is there.

#include "quarantine/archive_restore.h"

#include "platform/fs.h"
#include "platform/path.h"
#include "platform/pending_file.h"
#include "platform/protection.h"
#include "qvcore/registry_journal.h"
#include "qvcore/scan_context.h"
#include "support/log_line.h"
#include "support/text_string.h"
#include "support/zip_file.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = qv::platform::fs;
namespace path = qv::platform::path;
namespace stdfs = std::filesystem;
using qv::Error;
using qv::ErrorCode;
using Status = CBackupArchive::RestoreStatus;

namespace {

// Journal members are small texts; anything larger is not ours.
constexpr std::uint64_t kJournalLimit = 64ull * 1024 * 1024;

// Only the bytes a to z change, whatever the locale, so the bytes of a UTF-8 name outside ASCII
// pass through untouched. For 'b' the sum is 98 - 97 + 65 = 66, which is 'B'.
std::string UpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// CON, PRN, AUX, NUL, COM0-9, LPT0-9 and the console names, with or without an extension: Windows opens
// the device, whatever folder the name stands in.
bool IsDeviceName(std::string_view component) {
    // The name counts up to its first dot, and spaces left before the dot are dropped: "nul .txt"
    // becomes "NUL " and then "NUL", a device. Without a dot, find gives npos and substr takes the
    // whole component.
    std::string base = UpperAscii(component.substr(0, component.find('.')));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    static constexpr std::array<std::string_view, 6> kNames = {"CON", "PRN",    "AUX",
                                                               "NUL", "CONIN$", "CONOUT$"};
    if (std::find(kNames.begin(), kNames.end(), base) != kNames.end())
        return true;
    // Exactly one digit must follow, so "com1.log" is a device while "COM10" and "COMA" are
    // ordinary names.
    return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '0' &&
           base[3] <= '9';
}

} // namespace

// The host path a restore may write for a path read from an archive, or why it may not.
static qv::Result<std::string> CheckRestorePath(CTargetMachine& machine, std::string_view windowsPath) {
    // Works from the text inwards: first its shape and components, then the drive, then the host
    // path and the links on it. Nothing is created here, so callers can ask before they touch the
    // disk and ask again later.
    const std::string text(windowsPath);
    // The length is tested first because the next tests index characters 0 to 2. A relative path,
    // a network path or "C:/x" stops here.
    if (text.size() < 3 || !std::isalpha(static_cast<unsigned char>(text[0])) || text[1] != ':' ||
        text[2] != '\\')
        return Error(ErrorCode::Denied, "not a drive-rooted path");
    // Components are split at both kinds of slash, so "C:\a/..\b" is seen as "a", ".." and "b".
    // Doubled or trailing separators give empty components, which pass this loop.
    for (std::size_t start = 3; start <= text.size();) {
        std::size_t end = text.find_first_of("\\/", start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view component(text.data() + start, end - start);
        if (component == ".." || component == ".")
            return Error(ErrorCode::Denied, "a \"..\" or \".\" component");
        if (IsDeviceName(component))
            return Error(ErrorCode::Denied, "a device name");
        start = end + 1;
    }
    const auto parsed = path::parse(text);
    if (!parsed)
        return Error(ErrorCode::Denied, parsed.error().message());
    // A drive that the target does not have, or has mapped outside its own prefix, is refused even
    // when the path itself is well formed.
    const auto* drive = machine.Resolver().target().drive(parsed->drive);
    if (drive == nullptr || !drive->in_prefix)
        return Error(ErrorCode::Denied,
                     std::string("drive ") + parsed->drive + ": is not one of the target's own");
    auto host = machine.Resolver().to_host(parsed->str());
    if (!host)
        return Error(ErrorCode::Denied, host.error().message());
    // No link on the way: a restore writes only into plain folders of the drive.
    std::error_code ec;
    // Climbs from the full path towards the drive's root, which is itself not tested: with the
    // root "/p/drive_c" and the host path "/p/drive_c/a/b.exe" it looks at b.exe, then a, and
    // stops. A name that does not exist yet is no link, so a path whose folders are still to be
    // made passes.
    for (stdfs::path at = *host; at.string().size() > drive->root.size(); at = at.parent_path()) {
        if (stdfs::is_symlink(at, ec))
            return Error(ErrorCode::Denied, "a link on the way: " + at.string());
        // The parent of the file system's root is that root again, so without this test the climb
        // might not end.
        if (at == at.parent_path())
            break;
    }
    return std::move(*host);
}

CArchiveRestore::CArchiveRestore(std::string programFolder, QuarantineMachine machine)
    : m_programFolder(std::move(programFolder)), m_machine(std::move(machine)) {}

// Defined here, where zip_file.h is included: the header only declares ZipFileReader, and
// unique_ptr needs the complete type to delete it.
CArchiveRestore::~CArchiveRestore() = default;

// The machine is asked for only when a journal has keys to import; QV_TRY hands its error straight
// to the caller.
qv::Result<qv::platform::registry::Registry*> CArchiveRestore::Registry() const {
    CTargetMachine* machine = QV_TRY(m_machine());
    return machine->Registry();
}

// Each line goes to m_notes and to the end of Log\Restore.txt. Errors of the log file are ignored,
// so a restore does not depend on it. Open and Step compare the size of m_notes to tell whether
// something went wrong, so an extra note can change a reported status.
void CArchiveRestore::Note(std::string line) {
    // Notes name members and paths from the archive, which are outside input: one note is one line.
    line = log_line::VisibleText(line);
    m_notes.push_back(line);
    const stdfs::path folder = stdfs::path(m_programFolder) / "Log";
    std::error_code ec;
    stdfs::create_directories(folder, ec);
    std::ofstream(folder / "Restore.txt", std::ios::binary | std::ios::app) << line << "\r\n";
}

// The file list goes together with the reader, since its member names mean something only for that
// archive. The count, the notes and the last result stay readable.
void CArchiveRestore::CloseReader() {
    m_reader.reset();
    m_paths.Clear();
}

int CArchiveRestore::Open(const char* archivePath, const std::string& password) {
    CloseReader();
    m_notes.clear();
    m_position = 0;
    m_count = 0;
    // Set before anything can fail, so an early return already leaves a failed result that names
    // the archive.
    m_lastResult = {Status::Failed, archivePath ? archivePath : "", "no archive"};
    if (archivePath == nullptr)
        return 0;
    auto reader = ZipFileReader::Open(archivePath, password);
    if (!reader) {
        Note(std::string(archivePath) + ": " + reader.error().message());
        m_lastResult.why = m_notes.back();
        return 0;
    }
    m_reader = std::move(*reader);
    Note(std::string("restore of ") + archivePath);

    // The file list must be parsed before the first Step, which looks up there where each member
    // goes. A refused or absent list does not end the opening: the registry journal is still
    // tried, and Step then reports the members as unlisted.
    if (auto list = m_reader->Find("FILE.JML")) {
        auto text = m_reader->ReadAll(*list, kJournalLimit);
        if (text)
            m_paths.ParseIniText(*text, CKeyedStringStore::Keep::No);
        else
            Note("file list refused: " + text.error().message());
    } else {
        Note("the archive has no file list: no file is restored");
    }

    if (auto journal = m_reader->Find("REG.JML")) {
        auto text = m_reader->ReadAll(*journal, kJournalLimit);
        // A journal that cannot be read and one that cannot be parsed end in the same error
        // result, so one test below handles both. A journal without keys is no error and leaves
        // the registry unopened.
        auto keys = text ? ParseRegistryJournal(*text) : qv::Result<std::vector<JournalKey>>(text.error());
        if (!keys) {
            Note("registry journal refused, nothing imported: " + keys.error().message());
        } else if (!keys->empty()) {
            auto reg = Registry();
            auto imported = reg ? ImportRegistryJournal(**reg, *keys) : qv::Result<void>(reg.error());
            if (!imported)
                Note("registry journal not imported: " + imported.error().message());
        }
    }
    // Counts every member, the lists and logs included, so a caller's progress runs over those
    // too; Step passes them as skipped.
    m_count = static_cast<int>(m_reader->Count());
    // Every note after the first line is something of the archive that will not come back.
    m_lastResult.status = m_notes.size() > 1 ? Status::Failed : Status::Done;
    m_lastResult.why = m_notes.size() > 1 ? m_notes.back() : std::string();
    return m_count;
}

// Handles one member per call and returns how many are done, or -1 once all are done or no archive
// is open. One bad member does not stop the rest, because the position advances after a failure as
// well.
int CArchiveRestore::Step() {
    if (!m_reader || m_position >= m_count) {
        CloseReader();
        return -1;
    }
    const std::size_t index = static_cast<std::size_t>(m_position);
    // Remembered so that the failure reason below is a note written during this step, not one left
    // by an earlier member.
    const std::size_t notes = m_notes.size();
    m_lastResult = {Status::Skipped, {}, {}};
    auto failed = [&](std::string path) {
        m_lastResult = {Status::Failed, std::move(path),
                        m_notes.size() > notes ? m_notes.back() : std::string("not restored")};
    };
    auto member = m_reader->Member(index);
    if (member) {
        std::string name = member->name;
        // A folder member may be stored as "12/", while the file list names it "12": slashes are
        // unified and the last one cut before the lookup.
        std::replace(name.begin(), name.end(), '/', '\\');
        if (!name.empty() && name.back() == '\\')
            name.pop_back();
        const CTextString entry = m_paths.GetEntry("PATH", name);
        const std::string_view value = entry.View();
        // The entry is split at its last bar: "C:\Temp\a.exe|0" gives the path "C:\Temp\a.exe" and
        // the kind "0", a file; "1" is a folder. The member's own type must agree with the kind.
        const std::size_t bar = value.rfind('|');
        if (!value.empty() && bar != std::string_view::npos) {
            const std::string target(value.substr(0, bar));
            const std::string_view kind = value.substr(bar + 1);
            bool done = false;
            if (kind == "1" && member->folder)
                done = RestoreFolder(target);
            else if (kind == "0" && !member->folder)
                done = RestoreFile(target, index);
            else
                Note(target + ": refused, the member does not match its list entry");
            if (done)
                m_lastResult = {Status::Done, target, {}};
            else
                failed(target);
        } else if (const std::string upper = UpperAscii(member->name);
                   upper != "FILE.JML" && upper != "REG.JML" && upper != "LOG.TXT" && upper != "INFO.AVS") {
            // A saved member the file list does not name (or a list that could not be read) stays in the
            // archive: the user must hear of it.
            Note("member " + member->name + ": not restored, the file list does not name it");
            failed(member->name);
        }
    } else {
        Note("member " + std::to_string(index) + ": " + member.error().message());
        failed("member " + std::to_string(index));
    }
    ++m_position;
    return m_position;
}

// Makes the folder with its missing parents. The host path from the check is used only for its
// verdict, as the creation resolves the Windows path itself.
bool CArchiveRestore::RestoreFolder(const std::string& windowsPath) {
    auto opened = m_machine();
    if (!opened) {
        Note(windowsPath + ": not restored, " + opened.error().message());
        return false;
    }
    CTargetMachine* machine = *opened;
    auto host = CheckRestorePath(*machine, windowsPath);
    if (!host) {
        Note(windowsPath + ": refused, " + host.error().message());
        return false;
    }
    auto made = fs::create_directory(machine->Resolver(), windowsPath, fs::Parents::Yes);
    // A folder that is already there counts as restored, which also lets a restore be repeated.
    if (!made && made.error().code() != ErrorCode::Exists) {
        Note(windowsPath + ": " + made.error().message());
        return false;
    }
    return true;
}

// The content is first written in full to a temporary file in the destination folder, and only
// then is the name dealt with. A failure up to that point leaves whatever stands at the path
// untouched.
bool CArchiveRestore::RestoreFile(const std::string& windowsPath, std::size_t index) {
    auto opened = m_machine();
    if (!opened) {
        Note(windowsPath + ": not restored, " + opened.error().message());
        return false;
    }
    CTargetMachine* machine = *opened;
    path::Resolver& resolver = machine->Resolver();
    auto checked = CheckRestorePath(*machine, windowsPath);
    if (!checked) {
        Note(windowsPath + ": refused, " + checked.error().message());
        return false;
    }
    auto member = m_reader->Member(index);
    // The size is tested before any folder is made; a member of exactly kLargestSavedFile is
    // refused too.
    if (!member || member->size >= kLargestSavedFile) {
        Note(windowsPath + ": refused, the member is larger than any saved file");
        return false;
    }
    const std::string folder(path::parent(*path::normalize(windowsPath, path::Limit::None)));
    if (auto made = fs::create_directory(resolver, folder, fs::Parents::Yes);
        !made && made.error().code() != ErrorCode::Exists) {
        Note(windowsPath + ": " + made.error().message());
        return false;
    }
    // The folders may have been made just now; check the whole path again before writing into them.
    auto host = CheckRestorePath(*machine, windowsPath);
    if (!host) {
        Note(windowsPath + ": refused, " + host.error().message());
        return false;
    }
    // The file is written and put in place through descriptors: a process of the target that swaps the
    // temporary name for a link reaches no file outside it.
    auto temp = fs::PendingFile::create(resolver, folder, "~qvrestore", ".tmp");
    if (!temp) {
        Note(windowsPath + ": " + temp.error().message());
        return false;
    }
    // The member is passed on piece by piece, so it need not fit in memory; the callback reports
    // whether each write succeeded.
    auto extracted = m_reader->Extract(
        index, [&](std::string_view piece) { return static_cast<bool>(temp->write(piece)); });
    if (!extracted) {
        Note(windowsPath + ": refused, " + extracted.error().message());
        return false;
    }
    // Mode 0644 lets the owner write and everyone read, with no execute bit. It must come before
    // the comparison and the placing below, which use the finished file.
    if (auto finished = temp->finish(0644); !finished) {
        Note(windowsPath + ": " + finished.error().message());
        return false;
    }

    if (fs::exists(resolver, windowsPath)) {
        auto info = fs::stat(resolver, windowsPath);
        // When stat fails, the thing there is treated as a file: it is compared and, if different,
        // moved aside.
        const bool isFolder = info && (info->attributes & fs::kDirectory);
        if (!isFolder) {
            // The same content already stands there, so nothing is moved or placed and the member
            // counts as restored.
            if (temp->same_content_as(*host))
                return true;
        }
        if (isFolder) {
            // A folder of the system (the Windows folder, Program Files, a profile...) never leaves its
            // place.
            auto places = qv::platform::protection::Places::collect(resolver);
            auto kept = places
                            ? places->protects(resolver, windowsPath, qv::platform::protection::Use::Remove)
                            : qv::Result<bool>(places.error());
            // When the protected places cannot be determined, the folder is treated as protected
            // and the member refused.
            if (!kept || *kept) {
                Note(windowsPath + ": refused, a protected folder stands there");
                return false;
            }
        }
        // Something else stands there now: it is moved aside, never overwritten.
        std::string aside;
        // Tries "x.exe.qvsaved", then "x.exe.qvsaved2" and so on up to 999. The move is told not
        // to overwrite, which covers a name taken since the test and the case that all are taken.
        for (int n = 1; n < 1000; ++n) {
            aside = windowsPath + (n == 1 ? std::string(".qvsaved") : ".qvsaved" + std::to_string(n));
            if (!fs::exists(resolver, aside))
                break;
        }
        if (auto moved = fs::move(resolver, windowsPath, aside, fs::Overwrite::No); !moved) {
            Note(windowsPath +
                 ": not restored, the file there cannot be moved aside: " + moved.error().message());
            return false;
        }
        // This note does not make the step fail: RestoreFile goes on to return true, and Step then
        // reports Done with an empty reason.
        Note(windowsPath + ": the file that stood there was moved to " + aside);
    }
    // Only the file name is given, as the temporary file already belongs to the destination
    // folder.
    if (auto placed = temp->place(path::file_name(windowsPath)); !placed) {
        Note(windowsPath + ": not restored, " + placed.error().message());
        return false;
    }
    // The folder has just gained a name, so the resolver must not answer from what it knew of it
    // before.
    resolver.forget(stdfs::path(*host).parent_path().string());
    // Takes what follows the last dot of the whole path: "C:\a.b\dll" gives "B\DLL", which matches
    // neither extension. Without a dot, npos + 1 is 0 and the whole path is taken, hence the
    // separate test for a dot.
    const std::string extension = UpperAscii(windowsPath.substr(windowsPath.rfind('.') + 1));
    if (windowsPath.find('.') != std::string::npos && (extension == "DLL" || extension == "OCX"))
        // Registering runs code of the library; on a quarantined library that is the user's decision.
        Note(windowsPath + ": restored, not registered (register it with regsvr32 if it is wanted)");
    return true;
}

// Uses a reader of its own, so viewing a log does not disturb a restore in progress. The text is
// cleared first, so ViewText is empty after a failure and not the log of an earlier archive.
bool CArchiveRestore::ViewLog(const char* archivePath, const std::string& password) {
    m_viewText.clear();
    if (archivePath == nullptr)
        return false;
    auto reader = ZipFileReader::Open(archivePath, password);
    if (!reader)
        return false;
    auto log = (*reader)->Find("LOG.TXT");
    if (!log)
        return false;
    auto text = (*reader)->ReadAll(*log, kJournalLimit);
    if (!text)
        return false;
    m_viewText = std::move(*text);
    return true;
}
