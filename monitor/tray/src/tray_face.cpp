/*
 * Builds the words the tray shows from the language texts and the version texts. It keeps no state
 * of its own: the caller passes in the protection state, so the tip and the menu are right only
 * for the moment they were built and must be asked for again after a change.
 */
#include "tray_face.h"

#include "common/settings.h"
#include "common/text_forms.h"

#include <string_view>
#include <utility>

namespace qvmon {

std::string CTrayFace::TipText() const {
    const std::string& config = m_context.Env().configFile;
    return m_context.Lang("ID_QVMON_TITLE") + "\r\n" + m_context.Lang("ID_DB_DATE") + " " +
           common::GetVersionText(common::VersionKind::Databases, config) + "\r\n" +
           m_context.Lang("ID_ENGINE_DATE") + " " +
           common::GetVersionText(common::VersionKind::Engine, config);
}

std::string CTrayFace::StateText(ProtectionState state, bool startFailed) const {
    switch (state) {
    case ProtectionState::Loading:
        return m_context.Lang("ID_QVMON_STATE_STARTING");
    case ProtectionState::Running:
        return m_context.Lang("ID_QVMON_STATE_RUNNING");
    // Paused and any other state end here; startFailed is not looked at for Loading and Running.
    default:
        return m_context.Lang(startFailed ? "ID_QVMON_STATE_FAILED" : "ID_QVMON_STATE_PAUSED");
    }
}

std::string CTrayFace::Tip(ProtectionState state, bool startFailed) const {
    return TipText() + "\r\n" + StateText(state, startFailed);
}

void CTrayFace::ShowState(ProtectionState state, bool startFailed) const {
    m_context.Ports().tray->SetTip(Tip(state, startFailed));
}

namespace {
struct MenuRow {
    int id;
    std::string_view key;
};
// The order of the rows is the order of the menu, and id 0 marks a separator. A row with an id but
// an empty key gets its text in Menu.
constexpr MenuRow kMenu[] = {
    {32771, "ID_QVMON_POPUP_OPEN"},
    {0, ""},
    {32775, ""},
    {32777, "ID_QVMON_POPUP_LOG"},
    {0, ""},
    {32772, "ID_QVMON_POPUP_CFG"},
    {32773, "ID_QVMON_POPUP_UPDATE"},
    {0, ""},
    {32776, "ID_QVMON_POPUP_HOME"},
    {kAboutCommand, ""},
    {0, ""},
    {32774, "ID_QVMON_POPUP_EXIT"},
};
} // namespace

std::vector<CMonitorCore::MenuItem> CTrayFace::Menu(bool running) const {
    std::vector<CMonitorCore::MenuItem> items;
    for (const MenuRow& row : kMenu) {
        // The text starts empty and a separator keeps it so, which holds each item at its row's
        // position.
        CMonitorCore::MenuItem item{row.id, {}};
        if (row.id == 32775)
            item.text = m_context.Lang(running ? "ID_QVMON_POPUP_PAUSE" : "ID_QVMON_POPUP_START");
        else if (row.id == kAboutCommand)
            item.text = std::string(kAboutItemText);
        else if (row.id != 0)
            item.text = m_context.Lang(row.key);
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace qvmon
