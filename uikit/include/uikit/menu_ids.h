#pragma once

// Menu command ids. The suite's menus keep the command ids they were designed with (32771 and up, where
// Windows resource editors number menu items), but wxWidgets takes a menu item's id only below 32767 and
// raises "An assertion failed!" otherwise. One table maps them: a menu item is made with WxMenuId(command)
// and its event is read back with MenuCommand(event.GetId()); ids below 32768 stay as they are.
//
//     menu.Append(uikit::WxMenuId(32779), "About");
//     menu.Bind(wxEVT_MENU, [](wxCommandEvent& e) { OnCommand(uikit::MenuCommand(e.GetId())); });

namespace uikit {

// The first command id of a menu range (0x8000).
inline constexpr int kFirstMenuCommand = 0x8000;
// Where those commands land among wxWidgets ids: above its own (wxID_HIGHEST is 5999) and the ids it hands
// out itself (negative), below the largest it accepts (32766).
inline constexpr int kFirstWxMenuId = 20000;
inline constexpr int kLastWxMenuId = 32766;

// The wxWidgets id of a menu command; 0 for a command beyond the mapped range (no menu of ours has one).
constexpr int WxMenuId(int command) {
    if (command < kFirstMenuCommand)
        return command;
    const int id = command - kFirstMenuCommand + kFirstWxMenuId;
    return id <= kLastWxMenuId ? id : 0;
}

// The menu command of a wxWidgets menu id (WxMenuId's inverse).
constexpr int MenuCommand(int wx_id) {
    if (wx_id >= kFirstWxMenuId && wx_id <= kLastWxMenuId)
        return wx_id - kFirstWxMenuId + kFirstMenuCommand;
    return wx_id;
}

} // namespace uikit
