#pragma once

// The Windows system the suite works on: a Wine prefix. Drive letters come from the prefix's
// dosdevices/<letter>: links, as Wine reads them; the registry lives in three text files beside them.
//
//     auto target = QV_TRY(target::Target::open_default());   // $WINEPREFIX, else ~/.wine
//     const target::Drive* c = target.drive('C');             // c->root == "/home/u/.wine/drive_c"
//     std::string hklm = target.system_reg();                  // "/home/u/.wine/system.reg"

#include "support/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform::target {

struct Drive {
    char letter = 0;  // 'A' to 'Z'
    std::string root; // the host folder the drive stands for, absolute, with every link resolved
    // False for a drive whose root lies outside the prefix folder (Wine's Z: is the whole host). Walks over
    // all drives skip these; such a drive is used only when a caller names it.
    bool in_prefix = false;
};

class Target {
public:
    // The prefix folder Wine uses by default: $WINEPREFIX, else ~/.wine (not checked for a prefix).
    static Result<std::string> default_folder();
    // The prefix named by $WINEPREFIX, else ~/.wine.
    static Result<Target> open_default();
    // The prefix in host folder; fails when it holds neither drive_c nor dosdevices.
    static Result<Target> open(std::string_view folder);

    // The prefix folder, absolute, links resolved, no trailing "/".
    const std::string& folder() const { return m_folder; }

    // The drives, in letter order. A letter whose link is missing or broken has no drive; without a link
    // for C:, C: is the prefix's drive_c; a prefix without a dosdevices folder has C: and Z: = "/", as
    // Wine makes them.
    const std::vector<Drive>& drives() const { return m_drives; }
    const Drive* drive(char letter) const; // either case; null when the target has no such drive

    // The drive whose root holds host_path (the longest such root), or null. host_path must be absolute
    // and free of links and "..".
    const Drive* drive_holding(std::string_view host_path) const;

    // Registry files: HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_USERS\.Default; the *_in forms for any
    // folder that holds hives (a private copy of them, a prefix not opened as a target).
    std::string system_reg() const { return system_reg_in(m_folder); }
    std::string user_reg() const { return user_reg_in(m_folder); }
    std::string userdef_reg() const { return userdef_reg_in(m_folder); }
    static std::string system_reg_in(std::string_view folder) { return std::string(folder) + "/system.reg"; }
    static std::string user_reg_in(std::string_view folder) { return std::string(folder) + "/user.reg"; }
    static std::string userdef_reg_in(std::string_view folder) {
        return std::string(folder) + "/userdef.reg";
    }

private:
    Target() = default;

    std::string m_folder;
    std::vector<Drive> m_drives;
};

} // namespace qv::platform::target
