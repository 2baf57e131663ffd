// The monitor's checks and the answers they give. No file, device or lock is touched here.

#include "qvmonctrl/decisions.h"

#include "platform/path.h"
#include "support/text_string.h"

#include <charconv>

// Judges opened files, started programs and registry changes against the tables handed in and
// returns answers, notices and log text as plain values, which the caller has to send. A path
// becomes a lower-case lookup path and is matched against the name table and, for opened files,
// the protection table. A started program that passes the name check goes on to an image scan
// through the probe. List hits pass through the exception test here, which counts only while the
// exception switch is on. The event helpers split a registry event at its bars and sort it by the
// changed path.
bool IsExcepted(const MonitorTables& tables, std::string_view name, std::string_view path) {
    if (!tables.exceptSwitch)
        return false;
    return tables.exceptions.contains(CTextString::Lowered(name)) ||
           tables.exceptions.contains(CTextString::Lowered(path));
}

namespace {

const std::string* Find(const std::unordered_map<std::string, std::string>& table, const std::string& key) {
    auto found = table.find(key);
    return found == table.end() ? nullptr : &found->second;
}

// Steps 1 and 2 of both checks: the lower-case path, an ActiveX download moved to its download folder.
std::string LookupPath(const MonitorFolders& folders, std::string_view path) {
    std::string lower = CTextString::Lowered(path);
    // The suffixes and the temp folder are compared in lower case, so the lowering has to come
    // first. An empty temp folder would be found in every path, hence the test for it. The
    // download folder is joined to the bare file name without a separator, so it must bring its
    // own trailing backslash.
    if (lower.size() >= 3 && (lower.ends_with("inf") || lower.ends_with("ocx")) && !folders.temp.empty() &&
        lower.find(folders.temp) != std::string::npos)
        lower = folders.download + std::string(qv::platform::path::file_name(lower));
    return lower;
}

// Turns a list hit into a verdict. An excepted hit comes back as the default verdict, which
// callers read as allowed, so it looks the same to them as no hit.
CheckVerdict Detection(const MonitorTables& tables, const std::string& name, std::string_view path) {
    CheckVerdict verdict;
    if (IsExcepted(tables, name, path))
        return verdict;
    verdict.name = name;
    verdict.allow = false;
    return verdict;
}

} // namespace

namespace {

// Steps 3 and 4 of the name check, on the lower-case lookup path.
CheckVerdict NameVerdict(const MonitorTables& tables, const std::string& lower) {
    if (const std::string* name = Find(tables.names, lower))
        return Detection(tables, *name, lower);
    // A listed folder covers the files directly in it when their extension has three characters.
    // For "c:\bad\run.exe" (14 characters) the dot is at index 10 and the last backslash at 6, so
    // "c:\bad" is looked up. A file one folder deeper gives another parent and does not match. The
    // exception test still gets the full path, not the folder.
    if (lower.size() >= 4 && lower[lower.size() - 4] == '.') {
        std::size_t slash = lower.rfind('\\');
        if (slash != std::string::npos)
            if (const std::string* name = Find(tables.names, lower.substr(0, slash)))
                return Detection(tables, *name, lower);
    }
    return {};
}

// Expects a path that LookupPath has already lowered; the table is searched for exactly this text.
CheckVerdict ProtectionVerdict(const MonitorTables& tables, const std::string& lower) {
    if (const std::string* name = Find(tables.protection, lower))
        return Detection(tables, *name, lower);
    return {};
}

} // namespace

CheckVerdict CheckName(const MonitorTables& tables, const MonitorFolders& folders, std::string_view path) {
    return NameVerdict(tables, LookupPath(folders, path));
}

CheckVerdict CheckProtection(const MonitorTables& tables, const MonitorFolders& folders,
                             std::string_view path) {
    return ProtectionVerdict(tables, LookupPath(folders, path));
}

// Runs from cheap tests to costly ones: attributes, size, version text, header, signature and last
// the digest. Leaving early keeps the default result, with a note where there is something to log.
// The name handed back has been through formatName, while the exception test uses the name as it
// was found.
ImageScan ScanImageFile(const MonitorTables& tables, std::string_view path, ImageProbe& probe,
                        std::string (*formatName)(std::string_view name, std::uint32_t size)) {
    ImageScan scan;
    auto facts = probe.Stat(path);
    if (!facts) {
        scan.note = "attributes cannot be read";
        return scan;
    }
    if (facts->folder || facts->size == 0 || facts->size > kMaxProgramSize)
        return scan;
    const auto size = static_cast<std::uint32_t>(facts->size);
    if (auto copyright = probe.LegalCopyright(path); copyright && copyright->size() > kMaxScannedCopyright) {
        // Programs carrying a long copyright notice are let through unscanned, as they always were.
        scan.note = "not scanned: LegalCopyright of " + std::to_string(copyright->size()) + " characters";
        return scan;
    }
    if (!probe.HasMzHeader(path))
        return scan;

    std::string name;
    bool failed = false;
    std::string failure;
    const int engine = probe.Signature(path, name);
    // Only 1 counts as a signature hit. With 0 or an error code the name is cleared, so text left
    // in it cannot pass for a detection or keep the digest step from running.
    if (engine != 1) {
        name.clear();
        if (engine != 0) {
            failed = true;
            failure = "signature scan failed (" + std::to_string(engine) + ")";
        }
    }
    // The digest is computed only when the file's size is among the listed sizes, which spares
    // hashing files that cannot match. It also runs after a failed signature scan, and a digest
    // hit then still counts as a detection.
    if (name.empty() && tables.sizes.contains(size)) {
        std::string digest = probe.Digest(path);
        if (digest.empty()) {
            failed = true;
            failure = "digest cannot be computed";
        } else if (const std::string* found = Find(tables.digests, digest)) {
            name = *found;
        }
    }
    // A failure is reported only when no name was found. A digest that was computed but is not
    // listed does not undo an earlier signature failure, so the result stays Failed.
    if (name.empty()) {
        if (failed) {
            scan.result = ImageScanResult::Failed;
            scan.note = failure;
        }
        return scan;
    }
    // Exceptions added by the user count here whatever the switch says.
    if (tables.exceptions.contains(CTextString::Lowered(name)) ||
        tables.exceptions.contains(CTextString::Lowered(path))) {
        scan.note = "excepted: " + name;
        return scan;
    }
    scan.result = ImageScanResult::Detected;
    scan.name = formatName(name, size);
    return scan;
}

namespace {

QueuedNotice Notice(std::uint32_t code, std::string_view name, std::string_view path) {
    return QueuedNotice{code, MakeMonitorNotice(name, path)};
}

constexpr std::uint32_t kNoticeBlocked = 201;
constexpr std::uint32_t kNoticeFound = 202;

std::string RemoveAll(std::string text, std::string_view what) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
    return text;
}

} // namespace

namespace {

// The listed path a file is known by when it is a listed file under another name.
const std::string* ListedPathOf(const MonitorTables& tables, const qv::platform::fs::FileIdentity* file) {
    // Null means the caller has no identity for the file; the decision then rests on the path
    // alone.
    if (file == nullptr)
        return nullptr;
    auto found = tables.identities.find(*file);
    return found == tables.identities.end() ? nullptr : &found->second;
}

} // namespace

OpenDecision DecideOpenedFile(const MonitorTables& tables, const MonitorFolders& folders,
                              std::string_view path, const qv::platform::fs::FileIdentity* opened) {
    std::string_view bare = path;
    // A folder opened as "c:\bad\" has to match an entry "c:\bad", so one trailing backslash is
    // dropped before the lookup and from the notice.
    if (bare.ends_with('\\'))
        bare.remove_suffix(1);
    OpenDecision decision;
    const std::string lower = LookupPath(folders, bare);
    CheckVerdict verdict = NameVerdict(tables, lower);
    if (verdict.allow)
        verdict = ProtectionVerdict(tables, lower);
    // Tried only when the path itself passed, so a file reached under another name meets the same
    // two lists. The listed path goes into the lookups unchanged and must therefore be stored in
    // lower case. The notice below still names the path that was opened.
    if (const std::string* listed = ListedPathOf(tables, opened); verdict.allow && listed != nullptr) {
        verdict = NameVerdict(tables, *listed);
        if (verdict.allow)
            verdict = ProtectionVerdict(tables, *listed);
    }
    if (!verdict.allow) {
        decision.answer = DriverAnswer::Deny;
        decision.notice = Notice(kNoticeBlocked, verdict.name, bare);
    }
    return decision;
}

StartDecision DecideStartedProgram(const MonitorTables& tables, const MonitorFolders& folders,
                                   std::string_view rawPath, ImageProbe& probe,
                                   std::string (*formatName)(std::string_view name, std::uint32_t size),
                                   const qv::platform::fs::FileIdentity* started) {
    StartDecision decision;
    const std::string path = RemoveAll(std::string(rawPath), "\\??\\");
    // Set before the first return, so that an allowed start also has a record to send with its
    // answer.
    decision.record = MakeDriverRecord("", rawPath, 1);
    // The shortest path accepted is a drive root such as "C:\": a letter, a colon and a backslash.
    if (path.size() < 3 || path[1] != ':' || path[2] != '\\') {
        // The driver waits for an answer to every start; one that cannot be judged goes on.
        decision.log = "not judged (no drive path): " + std::string(rawPath);
        return decision;
    }
    CheckVerdict verdict = CheckName(tables, folders, path);
    // Here the listed path is checked against the name table only, just as CheckName does for the
    // path itself.
    if (const std::string* listed = ListedPathOf(tables, started); verdict.allow && listed != nullptr)
        verdict = NameVerdict(tables, *listed);
    if (!verdict.allow) {
        decision.answer = DriverAnswer::Deny;
        decision.record = MakeDriverRecord(verdict.name, path, 1);
        // This record keeps the path as the driver reported it, while the one above carries the
        // shortened path. It is set for list hits only; a detection by the scan leaves it empty,
        // and the guard is then not told.
        decision.blockedStart = MakeDriverRecord(verdict.name, rawPath, 1);
        decision.notice = Notice(kNoticeBlocked, verdict.name, path);
        return decision;
    }
    ImageScan scan = ScanImageFile(tables, path, probe, formatName);
    switch (scan.result) {
    case ImageScanResult::Detected:
        decision.answer = DriverAnswer::Deny;
        decision.record = MakeDriverRecord(scan.name, path, 0);
        decision.notice = Notice(kNoticeBlocked, scan.name, path);
        break;
    case ImageScanResult::Clean:
        if (!scan.note.empty())
            decision.log = scan.note + ": " + path;
        break;
    // A scan that could not be completed leaves the answer at its default and only adds a log line
    // with the cause.
    case ImageScanResult::Failed:
        decision.log = "allowed unscanned, " + scan.note + ": " + path;
        break;
    }
    return decision;
}

QueuedNotice DriverNotice(const DriverExceptionRecord& record) {
    return Notice(kNoticeFound, record.name, record.path);
}

// Returns at least one field, even for empty text, which EventWriterImage relies on when it takes
// element 0. Empty fields are kept: "a||b" gives "a", "" and "b", so positions stay fixed. The
// fields are views into the text, which must outlive them.
std::vector<std::string_view> SplitEventFields(std::string_view text) {
    std::vector<std::string_view> fields;
    for (;;) {
        std::size_t bar = text.find('|');
        fields.push_back(text.substr(0, bar));
        if (bar == std::string_view::npos)
            break;
        text.remove_prefix(bar + 1);
    }
    return fields;
}

// The first table that holds the parent key decides, so the order of the tests matters when a key
// is in several tables. Too few fields or a path without a backslash gives no category.
std::optional<RegistryCategory> ClassifyRegistryEvent(const RegistryWatchTables& tables,
                                                      std::string_view text) {
    text = text.substr(0, text.find('\0'));
    const auto fields = SplitEventFields(text);
    if (fields.size() < 4)
        return std::nullopt;
    const std::string changed = CTextString::Lowered(fields[3]);
    const std::size_t slash = changed.rfind('\\');
    if (slash == std::string::npos)
        return std::nullopt;
    const std::string parent = changed.substr(0, slash);
    if (tables[kRegistryRunEntries].contains(parent))
        return kRegistryRunEntries;
    if (tables[kRegistryBrowserHelpers].contains(parent))
        return kRegistryBrowserHelpers;
    if (tables[kRegistryToolbars].contains(parent))
        return kRegistryToolbars;
    // The parent key holds other values as well, so the changed path must also contain the start
    // page value. A change to a neighbouring value ends here without a category and does not go on
    // to the last table.
    if (tables[kRegistryStartPage].contains(parent)) {
        if (changed.find("software\\microsoft\\internet explorer\\main\\start page") == std::string::npos)
            return std::nullopt;
        return kRegistryStartPage;
    }
    // The other places are values ("...\windows\appinit_dlls"), so the changed path itself is what counts.
    if (tables[kRegistryOther].contains(parent) || tables[kRegistryOther].contains(changed))
        return kRegistryOther;
    return std::nullopt;
}

// Takes what follows the first semicolon of the first field: "x;c:\a.exe|..." gives "c:\a.exe".
// The result is empty without a semicolon and otherwise points into the caller's text.
std::string_view EventWriterImage(std::string_view text) {
    const std::string_view head = SplitEventFields(text.substr(0, text.find('\0')))[0];
    const std::size_t semicolon = head.find(';');
    return semicolon == std::string_view::npos ? std::string_view() : head.substr(semicolon + 1);
}

std::uint32_t EventProcessId(std::string_view text) {
    const auto fields = SplitEventFields(text.substr(0, text.find('\0')));
    if (fields.size() < 3)
        return 0;
    // Text that does not start with a digit, or a number too large for 32 bits, gives 0, which
    // PollRegistryEvents treats as an unknown process.
    std::uint32_t pid = 0;
    auto [end, error] = std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), pid);
    return error == std::errc() ? pid : 0;
}
