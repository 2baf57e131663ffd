#pragma once

// The optimisation page's ticks without a window: what Opt.ini holds, what the user ticked since, and
// when the file is read again or written.
//
//     qvmain::COptimizeChoices choices(programFolder + "Opt.ini");
//     choices.Load();                  // the page opens
//     choices.Set(15, true);           // a tick
//     choices.Revisit();               // navigation back to the page: the unsaved tick stays
//     QV_TRY(choices.Save());          // the start button, or the program closing
//
// Unsaved ticks survive navigation (they were dropped before, when every visit read the file again); the
// file is read afresh only while nothing is unsaved, and written only by Save.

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
    // A later visit of the page: reads the file again only when nothing is unsaved.
    void Revisit();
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
