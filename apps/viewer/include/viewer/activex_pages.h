#pragma once

// The ActiveX page (the browser's downloaded controls, each with the files it installed) and the browser
// plug-ins page (helper objects and toolbars), and their removals as plans: what to unregister, which
// registry keys and values go, which files go. A plan is made without touching anything, through the
// suite's one removal rule (platform/removal_rule.h): what the rule keeps is in the plan's kept list, never
// in its deletions or files. The question names what the plan removes and what it keeps; a worker carries
// the plan out (CarryOut) after it.
//
//     auto controls = viewer::ReadActiveXControls(registry, facts);
//     PageTable t = viewer::ActiveXTable(controls);
//     int control = viewer::ControlRowOf(t, selected);                   // a file row names its control
//     auto rule = QV_TRY(removal_rule::Rule::open(resolver, registry));
//     ComponentPlan plan = viewer::PlanActiveXRemoval(registry, rule, controls[i], company);
//     if (asker.Ask(viewer::RemovalQuestion(plan, head), caption))
//         auto report = viewer::CarryOut(resolver, rule, registry_opener, plan, asker); // worker thread

#include "platform/registry.h"
#include "platform/removal_rule.h"
#include "platform/windows_keys.h"
#include "support/result.h"
#include "viewer/asker.h"
#include "viewer/page_table.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform::path {
class Resolver;
}

namespace viewer {

constexpr std::string_view kCompatibilityKey =
    "SOFTWARE\\Microsoft\\Internet Explorer\\ActiveX Compatibility";

struct ActiveXControl {
    std::string clsid;
    std::string name;
    std::string ocx;                // the InprocServer32 file
    std::string time;               // creation time text of that file
    std::vector<std::string> files; // the Contains\Files names, then the INF file
    std::string file_sizes;         // summed sizes of the Contains\Files files
    std::string codebase;
    std::string version;
};

// What the page asks of a file: its size in bytes and its creation time text.
struct FileLookups {
    std::function<std::uint64_t(const std::string&)> size;
    std::function<std::optional<std::string>(const std::string&)> created;
};

std::vector<ActiveXControl> ReadActiveXControls(const qv::platform::registry::Registry& registry,
                                                const FileLookups& facts);

// A control row (named "clsid:" + CLSID, CLSID in column 5) followed by a row per file (path in column 0).
PageTable ActiveXTable(const std::vector<ActiveXControl>& controls);

// The control row a selected row belongs to: the row itself or the nearest control row above; -1 when none.
int ControlRowOf(const PageTable& table, int row);

struct Plugin {
    std::string clsid;
    std::string name;
    std::string kind; // "BHO" or "툴바" (code page 949)
    std::string file;
    std::string time;
};
std::vector<Plugin> ReadPlugins(const qv::platform::registry::Registry& registry, const FileLookups& facts);
PageTable PluginTable(const std::vector<Plugin>& plugins);

// Fills page 15 (ActiveX) or 16 (plug-ins) from the target (WINEPREFIX, else ~/.wine); false for others.
bool FillInternetComponentPage(int page, const qv::platform::registry::Registry* registry,
                               PageContent& content);

struct RegistryDeletion {
    qv::platform::registry::Root root;
    std::string key;
    std::optional<std::string> value; // a value of the key; the key with its subkeys when none
    bool operator==(const RegistryDeletion&) const = default;
    // "HKCR\CLSID\{...}", or "HKLM\...\Toolbar: {...}" for a value.
    std::string Text() const;
};

// Something the rule keeps out of a removal: a file or a key (as RegistryDeletion::Text gives it), and why.
struct KeptItem {
    std::string what;
    std::string why;
    bool operator==(const KeptItem&) const = default;
};

// The removal of one component.
struct ComponentPlan {
    std::string clsid;
    std::string name;
    std::string unregister;                  // the file "regsvr32 /u /s" is run on; empty for none
    std::vector<RegistryDeletion> deletions; // in order; only entries there when the plan was made
    std::vector<std::string> files;          // to delete
    std::vector<KeptItem> kept;              // files and keys the rule or the maker's name keeps
};

// The names a class of CLSID `clsid` is also registered by (its ProgIDs): the default value of its class
// key (the old way), its ProgID and its VersionIndependentProgID, each only when that name's own key says
// CLSID = `clsid` back. A name that does not point back (a display name, "exefile"), an empty name or one
// with a separator is never returned: deleting it would delete another program's class.
std::vector<std::string> ProgIdsPointingBack(const qv::platform::registry::Registry& registry,
                                             std::string_view clsid);

// Invalid for a CLSID that is empty or holds a separator (its key path would name a parent key).
// `company` gives a file's CompanyName; a file made by "Microsoft Corp..." is kept. Every file and key
// goes through the rule; a key or value that is not there is left out.
qv::Result<ComponentPlan>
PlanActiveXRemoval(const qv::platform::registry::Registry& registry,
                   const qv::platform::removal_rule::Rule& rule, const ActiveXControl& control,
                   const std::function<std::optional<std::string>(const std::string&)>& company);
qv::Result<ComponentPlan> PlanPluginRemoval(const qv::platform::registry::Registry& registry,
                                            const qv::platform::removal_rule::Rule& rule,
                                            const Plugin& plugin);

// The question of a removal: `question` (the component's name and the page's question), then the files
// and keys the plan removes, then what it keeps and why. Code page 949.
std::string RemovalQuestion(const ComponentPlan& plan, const std::string& question);

// What carrying a plan out did.
struct RemovalReport {
    std::optional<int> unregister_code; // regsvr32's exit code; none when it could not run
    std::string unregister_error;       // why it could not run (no Wine)
    int keys_failed = 0;
    std::vector<std::string> files_left;
};

// Runs "regsvr32 /u /s" with Wine in the target and waits for it (so the prefix's registry is written back
// before the keys are deleted), deletes the registry entries through a registry opened afterwards, then the
// files (ending the processes that hold one). Each entry and file is put to the rule again at its turn (the
// tree may have changed since the question); a refused one stays and is counted. When the unregistration
// failed (or could not run) the server file stays and is reported left: it may still be registered.
// Blocks: a worker's job.
RemovalReport CarryOut(qv::platform::path::Resolver& resolver, const qv::platform::removal_rule::Rule& rule,
                       const std::function<qv::Result<qv::platform::registry::Registry>()>& open_registry,
                       const ComponentPlan& plan, Asker& asker);

} // namespace viewer
