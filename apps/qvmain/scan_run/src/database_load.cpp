/*
 * Works out which database files a scan needs and feeds them to the engine. The default list comes
 * from a fixed table and only names candidates; the loader then tests each for presence, picks the
 * engine call by the file's kind of database and judges the answer by that file's own rule. The
 * observer hears each result before it is acted on. A load ends either with at least one file
 * counted or with an error and an emptied engine.
 */
#include "database_load.h"

#include "common/files.h"
#include "common/settings.h"
#include "scan_run/scan_run.h"

#include <filesystem>
#include <string_view>

namespace scan_run {

using qv::Error;
using qv::ErrorCode;

std::vector<DatabaseFile> DefaultDatabases(const std::string& programFolder,
                                           const std::string& languageFile) {
    struct Row {
        std::string_view name; // a file of the program folder, or a language key naming one
        bool languageKey;
        DatabaseCall call;
        int kind;
        FailureRule failure;
        bool mustBeFile;
    };
    // The order of the rows is the load order. The first two rows do not insist on a file, so a
    // folder of that name still reaches the engine.
    static constexpr Row kTable[] = {
        {"data/qvuser.qvd", false, DatabaseCall::Patterns, 0, FailureRule::ResultOne, false},
        {"data/qvuserp.qvd", false, DatabaseCall::Patterns, 1, FailureRule::ResultOne, false},
        {"ID_NDB2", true, DatabaseCall::Patterns, 0, FailureRule::ResultOne, true},
        {"ID_NDB", true, DatabaseCall::Patterns, 0, FailureRule::ResultOne, true},
        {"data/qvavuserndb.qvd", false, DatabaseCall::Signatures, 100, FailureRule::ResultOne, true},
        {"data/qvavusercdb.qvd", false, DatabaseCall::Signatures, 101, FailureRule::ResultOne, true},
        {"ID_SDB", true, DatabaseCall::Patterns, 1, FailureRule::ResultOne, true},
        {"ID_KIV_NDB3", true, DatabaseCall::Signatures, 0, FailureRule::NonZero, true},
        {"ID_KIV_NDB2", true, DatabaseCall::Signatures, 0, FailureRule::NonZero, true},
        {"ID_KIV_NDB", true, DatabaseCall::Signatures, 0, FailureRule::NonZero, true},
        {"ID_KIV_CDB", true, DatabaseCall::Signatures, 1, FailureRule::NonZero, true},
        {"ID_PTB_USER_DB", true, DatabaseCall::Patterns, 3, FailureRule::Never, true},
        {"ID_PTB_USER_DB2", true, DatabaseCall::Patterns, 3, FailureRule::Never, true},
    };
    const bool protectionTargets =
        common::ReadConfigInt(common::setting::kDatabaseUse, common::GetConfigPath(programFolder)) != 0;
    std::vector<DatabaseFile> files;
    for (const Row& row : kTable) {
        // Kind 3 doubles as the mark of the rows that depend on the DB_USE switch; a new row of
        // that kind would be switched off with them.
        if (row.kind == 3 && !protectionTargets)
            continue;
        std::string file;
        if (row.languageKey) {
            // The language file names the file relative to the program folder ("data\qvndb.dat").
            std::string name = common::LangText(languageFile, row.name);
            for (char& c : name)
                if (c == '\\')
                    c = '/';
            // The name must stay below the program folder. Backslashes are converted first, so
            // that "\x.dat" is caught as "/x.dat"; the search for ".." is a plain text search and
            // also drops a name such as "a..b.dat".
            if (name.empty() || name.starts_with('/') || name.find("..") != std::string::npos)
                continue;
            file = common::AppendPathSeparator(programFolder, true) + name;
        } else {
            file = common::AppendPathSeparator(programFolder, true) + std::string(row.name);
        }
        files.push_back({file, row.call, row.kind, row.failure, row.mustBeFile});
    }
    return files;
}

CDatabaseLoad::CDatabaseLoad(IScanEngine& engine, IScanObserver& observer, const CRunTexts& texts)
    : m_engine(engine), m_observer(observer), m_texts(texts) {}

// Each failure of Load leaves through here, so files loaded before the failing one do not stay
// behind in the engine.
qv::Result<int> CDatabaseLoad::Fail(std::string why) {
    m_engine.Release();
    m_engine.UnloadSignatures();
    return Error(ErrorCode::Format, std::move(why));
}

qv::Result<int> CDatabaseLoad::Load(const std::vector<DatabaseFile>& chosen,
                                    const std::string& programFolder) {
    if (auto texts = m_texts.ForEngine())
        m_engine.SetTexts(*texts);
    m_engine.Release();
    m_engine.UnloadSignatures();
    const std::vector<DatabaseFile> files =
        chosen.empty() ? DefaultDatabases(programFolder, m_texts.LanguageFile()) : chosen;
    int loaded = 0;
    bool signatures = false;
    for (const DatabaseFile& file : files) {
        std::error_code ec;
        // The error-code overload does not throw; a path whose status cannot be read is skipped
        // like an absent one.
        const auto status = std::filesystem::status(file.path, ec);
        if (ec || !std::filesystem::exists(status) ||
            (file.mustBeFile && std::filesystem::is_directory(status)))
            continue;
        const int result = file.call == DatabaseCall::Patterns
                               ? m_engine.LoadPatterns(file.path, file.kind)
                               : m_engine.LoadSignatures(file.path, file.kind);
        // A result of 2 passes under ResultOne but fails under NonZero. Under Never the file
        // counts as loaded whatever the engine answers.
        const bool failed = (file.failure == FailureRule::ResultOne && result == 1) ||
                            (file.failure == FailureRule::NonZero && result != 0);
        m_observer.OnDatabaseLoaded(file, result, !failed);
        if (failed)
            return Fail("the database " + file.path + " could not be loaded (result " +
                        std::to_string(result) + ")");
        ++loaded;
        signatures |= file.call == DatabaseCall::Signatures;
    }
    // The build runs once, after the last file, since signature files can stand anywhere in the
    // list; with pattern files alone it is left out.
    if (signatures) {
        const int built = m_engine.BuildSignatures();
        m_observer.OnSignaturesBuilt(built);
        if (built != 0)
            return Fail("the signature databases could not be built (result " + std::to_string(built) + ")");
    }
    // Absent files are no failure one by one, but finding none is, so that no scan runs on an
    // empty engine.
    if (loaded == 0)
        return Fail("no database was found in " + programFolder + "data");
    return loaded;
}

} // namespace scan_run
