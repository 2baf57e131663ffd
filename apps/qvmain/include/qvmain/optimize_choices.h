#pragma once

// The optimisation page's ticks without a window: what Opt.ini holds, what the user ticked since, and
// when the file is read again or written.
//
//     qvmain::COptimizeChoices choices(programFolder + "Opt.ini");
//     choices.Load();                  // the page opens
//     choices.Set(15, true);           // a tick
//     QV_TRY(choices.Save());          // the start button, or the program closing
//     choices.Load();                  // home or scan navigation, the optimisation tab: unsaved ticks go
//
// The file is written only by Save; every Load shows the file as it is, so what the page shows after
// navigation is what the cleaner would clean.

#include "common/opt_ini.h"
#include "support/result.h"

#include <string>

namespace qvmain {

class COptimizeChoices {
public:
    explicit COptimizeChoices(std::string optIni) : m_file(std::move(optIni)) {}

    const std::string& File() const { return m_file; }
    const common::OptFlags& Flags() const { return m_flags; }
    bool Unsaved() const { return m_flags != m_saved; }

    // Reads the file; unsaved ticks are dropped.
    void Load();
    void Set(std::size_t item, bool ticked);
    // The default button: every item ticked, nothing written.
    void SetDefaults();
    // Writes every item; on failure the ticks stay unsaved.
    qv::Result<void> Save();

private:
    std::string m_file;
    common::OptFlags m_flags{};
    common::OptFlags m_saved{};
};

} // namespace qvmain
