#pragma once

// The load of the scan databases into the engine: QvRelease, KivUnLoad, each present file in order,
// KivBuild when a signature file loaded; on any failure the engine is emptied again. The engine is first
// given the language file's notice texts and monitor title (QvEngineStringInit): the same program may have
// been given another language file since the last load.
//
//     CDatabaseLoad load(engine, observer, texts);
//     qv::Result<int> loaded = load.Load(options.databases, programFolder);   // files loaded

#include "run_texts.h"
#include "scan_run/scan_engine.h"
#include "support/result.h"

#include <string>
#include <vector>

namespace scan_run {

class IScanObserver;
struct DatabaseFile;

class CDatabaseLoad {
public:
    CDatabaseLoad(IScanEngine& engine, IScanObserver& observer, const CRunTexts& texts);

    // files in load order; empty: DefaultDatabases of the program folder and the language file.
    qv::Result<int> Load(const std::vector<DatabaseFile>& files, const std::string& programFolder);

private:
    qv::Result<int> Fail(std::string why);

    IScanEngine& m_engine;
    IScanObserver& m_observer;
    const CRunTexts& m_texts;
};

} // namespace scan_run
