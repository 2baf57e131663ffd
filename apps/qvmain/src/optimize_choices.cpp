/*
 * Keeps the optimize choices twice, as edited flags and as last read or written, so that ticks can
 * change in memory before Save stores them.
 */
#include "qvmain/optimize_choices.h"

namespace qvmain {

void COptimizeChoices::Load() {
    m_saved = common::ReadOptFlags(m_file);
    m_flags = m_saved;
}

void COptimizeChoices::Set(std::size_t item, bool ticked) {
    if (item < m_flags.size())
        m_flags[item] = ticked;
}

void COptimizeChoices::SetDefaults() {
    m_flags = common::DefaultOptFlags();
}

qv::Result<void> COptimizeChoices::Save() {
    QV_TRY(common::WriteOptFlags(m_flags, m_file));
    m_saved = m_flags;
    return {};
}

} // namespace qvmain
