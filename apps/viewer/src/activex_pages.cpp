/*
 * Reads the target's registry for downloaded ActiveX controls and browser plugins, shows them as
 * page tables, and takes one of them out of the target. Removal passes a ComponentPlan along: a
 * Plan function collects registry entries and files and has Sift move what the rule keeps to the
 * kept list, RemovalQuestion turns the plan into the text to confirm, and CarryOut executes it.
 * Planning only reads. CarryOut has to unregister the server first, then delete registry entries,
 * then files, because regsvr32 must still be able to load the server file.
 */
#include "viewer/activex_pages.h"

#include "common/file_facts.h"
#include "common/registry_removal.h"
#include "common/settings.h"
#include "common/text_forms.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/target.h"
#include "platform/text.h"
#include "platform/windows_keys.h"
#include "support/ascii.h"
#include "viewer/module_processes.h"
#include "viewer/target_run.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace viewer {

namespace {

using qv::ErrorCode;
using qv::platform::path::Resolver;
using qv::platform::registry::Registry;
using qv::platform::registry::Root;
namespace removal_rule = qv::platform::removal_rule;

// Whatever cannot be read comes back as empty text, so callers cannot tell a missing key from an
// empty value. Without a name it asks for the key's default value.
std::string Text(const Registry& registry, Root root, const std::string& key, std::string_view name = {}) {
    return common::ReadRegistryText(registry, root, key, name).value_or("");
}

// A single key name: no empty text and no separator, so "<parent>\<name>" never names the parent itself
// or a key elsewhere.
bool PlainName(std::string_view name) {
    return !name.empty() && name.find('\\') == std::string_view::npos &&
           name.find('/') == std::string_view::npos;
}

// The default text of the class key is the plugin's name and that of InprocServer32 its server
// file. A clsid without a class key still gives a plugin, with name, file and time empty, so a
// leftover browser entry stays visible and can be removed.
Plugin ReadPlugin(const Registry& registry, const std::string& clsid, std::string kind,
                  const FileLookups& facts) {
    Plugin p{clsid,
             Text(registry, Root::ClassesRoot, "CLSID\\" + clsid),
             std::move(kind),
             Text(registry, Root::ClassesRoot, "CLSID\\" + clsid + "\\InprocServer32"),
             {}};
    // The lookup may be unset, and calling an empty std::function throws.
    if (!p.file.empty() && facts.created)
        p.time = facts.created(p.file).value_or("");
    return p;
}

// Lists each entry under ClassesRoot and again under LocalMachine's SOFTWARE\Classes, since
// Windows presents the first as a merged view that includes the second. One deletion may therefore
// already have taken away what the next one names; CarryOut does not count a NotFound as a
// failure. The ProgIDs have to be looked up while the class key still exists, because their names
// are read from it.
void AddClassDeletions(const Registry& registry, const std::string& clsid,
                       std::vector<RegistryDeletion>& out) {
    for (const auto& progid : ProgIdsPointingBack(registry, clsid)) {
        out.push_back({Root::ClassesRoot, progid, std::nullopt});
        out.push_back({Root::LocalMachine, "SOFTWARE\\Classes\\" + progid, std::nullopt});
    }
    out.push_back({Root::ClassesRoot, "CLSID\\" + clsid, std::nullopt});
    out.push_back({Root::LocalMachine, "SOFTWARE\\Classes\\CLSID\\" + clsid, std::nullopt});
}

// With a value set the entry is that one value, so an existing key is not enough; without one the
// entry is the whole key.
bool EntryThere(const Registry& registry, const RegistryDeletion& d) {
    if (!d.value)
        return registry.key_exists(d.root, d.key);
    auto key = registry.open_key(d.root, d.key);
    return key && key->query(*d.value).has_value();
}

// Puts the plan's keys and files to the rule: what it keeps leaves the deletions and files for the kept
// list; an entry that is not there is left out. A server file the rule keeps is not unregistered either:
// its registration is the system's too.
void Sift(const Registry& registry, const removal_rule::Rule& rule, ComponentPlan& plan) {
    // The survivors are gathered in a new vector and swapped in at the end, which keeps their
    // order and avoids erasing from the list being walked.
    std::vector<RegistryDeletion> deletions;
    for (auto& d : plan.deletions) {
        // Only whole keys are put to the rule. A single value, such as a toolbar's, goes straight
        // to the existence test. The rule comes before that test, so a key it keeps is listed as
        // kept even when it does not exist.
        if (!d.value)
            if (auto why = removal_rule::why_key_is_kept(d.root, d.key)) {
                plan.kept.push_back({d.Text(), *why});
                continue;
            }
        if (EntryThere(registry, d))
            deletions.push_back(std::move(d));
    }
    plan.deletions = std::move(deletions);
    std::vector<std::string> files;
    // Files are not tested for existence here: one that is already gone stays in the plan, and
    // RemoveComponentFile later counts NotFound as removed.
    for (auto& file : plan.files) {
        if (auto checked = rule.check_path(file); !checked)
            plan.kept.push_back({file, checked.error().message()});
        else
            files.push_back(std::move(file));
    }
    plan.files = std::move(files);
    // The server file can also be in plan.files, in which case it appears twice in the kept list,
    // once as a file and once with the regsvr32 prefix. Clearing unregister is what makes CarryOut
    // skip regsvr32.
    if (!plan.unregister.empty())
        if (auto checked = rule.check_path(plan.unregister); !checked) {
            plan.kept.push_back({plan.unregister, "regsvr32 /u: " + checked.error().message()});
            plan.unregister.clear();
        }
}

// Deletes one file of a component; false when it stays. A file a process holds is freed by ending the
// processes of the target that hold it (the browser after a notice).
bool RemoveComponentFile(Resolver& resolver, const std::string& file, Asker& asker) {
    namespace fs = qv::platform::fs;
    // Works from the mildest means to the harshest and stops at the first that succeeds: plain
    // deletion, closing browser windows, ending the processes that hold the file, then ending and
    // deleting in one call. A file that is already missing counts as removed.
    auto removed = fs::remove_file(resolver, file);
    if (removed || removed.error().code() == ErrorCode::NotFound)
        return true;
    if (IsModuleLoadedInBrowser(resolver, file)) {
        asker.Tell(cp949("열려있는 브라우저를 닫고 삭제를 진행합니다."), cp949("알림"));
        // The browser is asked to close as its close box does; what does not close in two seconds is ended
        // below with the other holders.
        if (auto asked = CloseBrowserWindows(resolver); asked && *asked > 0)
            for (int waited = 0; waited < 2000 && IsModuleLoadedInBrowser(resolver, file); waited += 50)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Tried whether or not the browser let go in time; a failure simply falls through to the
        // next means.
        if (fs::remove_file(resolver, file))
            return true;
    }
    if (FindProcessesUsingModule(resolver, file, Terminate::Yes) && fs::remove_file(resolver, file))
        return true;
    // The last attempt, so its result decides whether the caller reports the file as left behind.
    return static_cast<bool>(EndProcessesUsingModule(resolver, file, DeleteAfter::Yes));
}

} // namespace

// The subkey names of the downloaded controls' store are the class identifiers. Details come from
// two places: name and server file from the class key under ClassesRoot, files, version and code
// base from the store's own subkey. A store that is missing or cannot be listed gives an empty
// list, not an error.
std::vector<ActiveXControl> ReadActiveXControls(const Registry& registry, const FileLookups& facts) {
    std::vector<ActiveXControl> controls;
    auto store = registry.open_key(Root::LocalMachine, qv::platform::windows_keys::kDownloadedControls);
    if (!store)
        return controls;
    auto names = store->subkey_names();
    if (!names)
        return controls;
    const std::string store_path(qv::platform::windows_keys::kDownloadedControls);
    for (const auto& clsid : *names) {
        if (clsid.empty())
            continue;
        ActiveXControl c;
        c.clsid = clsid;
        c.name = Text(registry, Root::ClassesRoot, "CLSID\\" + clsid);
        c.ocx = Text(registry, Root::ClassesRoot, "CLSID\\" + clsid + "\\InprocServer32");
        if (!c.ocx.empty() && facts.created)
            c.time = facts.created(c.ocx).value_or("");
        const std::string unit = store_path + "\\" + clsid;
        // Without this key file_sizes stays empty, while a key without any values gives the
        // formatted size of 0 bytes. The value names are the file paths; their data is not read.
        if (registry.key_exists(Root::LocalMachine, unit + "\\Contains\\Files")) {
            std::uint64_t total = 0;
            for (auto& file :
                 common::ReadValueNames(registry, Root::LocalMachine, unit + "\\Contains\\Files")) {
                // Without a size lookup every file counts as 0 bytes, but is still listed.
                total += facts.size ? facts.size(file) : 0;
                c.files.push_back(std::move(file));
            }
            c.file_sizes = common::FormatFileSize(total);
        }
        c.codebase = Text(registry, Root::LocalMachine, unit + "\\DownloadInformation", "CODEBASE");
        // The INF is added after the total has been formatted, so it is listed, and later planned
        // for removal, without being part of the shown size.
        if (auto inf = Text(registry, Root::LocalMachine, unit + "\\DownloadInformation", "INF");
            !inf.empty())
            c.files.push_back(inf);
        c.version = Text(registry, Root::LocalMachine, unit + "\\InstalledVersion");
        controls.push_back(std::move(c));
    }
    return controls;
}

// Each control gives one keyed row followed by a row for each of its files. File rows have neither
// key nor CLSID cell, and other code relies on both: ControlRowOf looks for the CLSID in column 5,
// and PropertiesFileOf takes a row without a key as a file row. Adding or moving columns means
// changing those too.
PageTable ActiveXTable(const std::vector<ActiveXControl>& controls) {
    PageTable t;
    t.columns = {{cp949("프로그램 이름"), 465}, {cp949("설치크기"), 70},   {cp949("버전"), 82},
                 {cp949("설치날짜"), 150},      {cp949("코드베이스"), 90}, {"CLSID", 55}};
    for (const auto& c : controls) {
        t.Add("clsid:" + c.clsid, 0,
              {Cell{c.name.empty() ? c.clsid : c.name, {}}, Cell{c.file_sizes, {}}, Cell{c.version, {}},
               Cell{c.time, {}}, Cell{c.codebase, {}}, Cell{c.clsid, {}}});
        for (const auto& file : c.files)
            if (!file.empty())
                t.Add({}, -1, {Cell{file, {}}, {}, {}, {}, {}, {}});
    }
    return t;
}

// Walks up from a file row to the control that owns it. With a control in row 0, its files in rows
// 1 and 2 and the next control in row 3, row 2 gives 0 and row 3 gives 3. A negative row skips the
// loop and gives -1, as does a row past the end.
int ControlRowOf(const PageTable& table, int row) {
    if (row >= static_cast<int>(table.rows.size()))
        return -1;
    for (; row >= 0; --row)
        if (!table.Text(row, 5).empty())
            return row;
    return -1;
}

// The two kinds are registered differently: a BHO is a subkey named by its class identifier, a
// toolbar is a value with that name in one shared key. PlanPluginRemoval depends on the kind text
// set here to pick the matching form of deletion.
std::vector<Plugin> ReadPlugins(const Registry& registry, const FileLookups& facts) {
    std::vector<Plugin> plugins;
    if (auto bho = registry.open_key(Root::LocalMachine, qv::platform::windows_keys::kBrowserHelperObjects))
        if (auto names = bho->subkey_names())
            for (const auto& clsid : *names)
                plugins.push_back(ReadPlugin(registry, clsid, "BHO", facts));
    for (const auto& clsid :
         common::ReadValueNames(registry, Root::LocalMachine, qv::platform::windows_keys::kBrowserToolbar))
        plugins.push_back(ReadPlugin(registry, clsid, cp949("툴바"), facts));
    return plugins;
}

PageTable PluginTable(const std::vector<Plugin>& plugins) {
    PageTable t;
    t.columns = {{cp949("플러그인 이름"), 150},
                 {cp949("종류"), 70},
                 {cp949("설치날짜"), 150},
                 {cp949("위치"), 250},
                 {"CLSID", 275}};
    for (const auto& p : plugins)
        t.Add("clsid:" + p.clsid, 36,
              {Cell{p.name, {}}, Cell{p.kind, {}}, Cell{p.time, {}}, Cell{p.file, {}}, Cell{p.clsid, {}}});
    return t;
}

// Answers only for page 15 (controls) and page 16 (plugins). For other pages it returns false with
// content untouched, so a caller can offer the page elsewhere. True means the page is handled,
// even when the target could not be read and the list is empty.
bool FillInternetComponentPage(int page, const qv::platform::registry::Registry* registry,
                               PageContent& content) {
    if (page != 15 && page != 16)
        return false;
    content = {};
    auto target = qv::platform::target::Target::open_default();
    if (!registry || !target) {
        // The table is still built from an empty list, so the page keeps its column headings
        // beside the status text.
        content.lists = {page == 15 ? ActiveXTable({}) : PluginTable({})};
        content.status = cp949("대상 시스템을 읽지 못해 목록이 비어 있습니다.");
        return true;
    }
    Resolver resolver(std::move(*target));
    // Both lookups capture the local resolver by reference, so facts must not outlive this call.
    // The Read functions use them only while they run.
    const FileLookups facts{
        [&](const std::string& file) { return common::GetFileSizeOf(resolver, file); },
        [&](const std::string& file) { return common::GetFileCreationTimeText(resolver, file); }};
    // An empty list says why, as the other pages' do: an empty page reads as a failure otherwise.
    if (page == 16) {
        content.lists = {PluginTable(ReadPlugins(*registry, facts))};
        if (content.lists[0].rows.empty())
            content.status = cp949("대상 시스템의 브라우저에 등록된 플러그인(BHO, 툴바)이 없습니다.");
        return true;
    }
    const auto controls = ReadActiveXControls(*registry, facts);
    PageTable table = ActiveXTable(controls);
    // A control's row shows its InprocServer32 file's own icon.
    for (const auto& c : controls)
        if (const int row = table.Find("clsid:" + c.clsid); row >= 0 && !c.ocx.empty())
            table.rows[static_cast<size_t>(row)].icon = common::GetFileIcon(resolver, c.ocx);
    // Has to come before the table is moved into content.lists.
    if (table.rows.empty())
        content.status = cp949("대상 시스템에 내려받아 설치된 ActiveX 컨트롤이 없습니다.");
    content.lists = {std::move(table)};
    return true;
}

// Collects up to three candidate names from the class key and keeps those whose own CLSID subkey
// names this class again. For class {A} with default text "Foo Control", ProgID "Foo.Ctl.1" and
// version-independent "Foo.Ctl", the first has no CLSID subkey and drops out, while the other two
// stay if theirs read {A}. This keeps a ProgID that now belongs to another class from being
// deleted. clsid must not be empty, or a missing subkey, which reads as empty, would match; the
// Plan functions check that first.
std::vector<std::string> ProgIdsPointingBack(const Registry& registry, std::string_view clsid) {
    std::vector<std::string> progids;
    const std::string key = "CLSID\\" + std::string(clsid);
    for (const std::string& name :
         {Text(registry, Root::ClassesRoot, key), Text(registry, Root::ClassesRoot, key + "\\ProgID"),
          Text(registry, Root::ClassesRoot, key + "\\VersionIndependentProgID")}) {
        // The name becomes a key to delete directly under ClassesRoot, so "CLSID" itself would
        // take every registered class with it.
        if (!PlainName(name) || ascii::EqualsNoCase(name, "CLSID"))
            continue;
        // The two ProgID values may be equal or differ only in case; registry key names ignore
        // case, so one entry is enough.
        if (std::any_of(progids.begin(), progids.end(),
                        [&](const auto& p) { return ascii::EqualsNoCase(p, name); }))
            continue;
        if (ascii::EqualsNoCase(Text(registry, Root::ClassesRoot, name + "\\CLSID"), clsid))
            progids.push_back(name);
    }
    return progids;
}

// Gives the root's short name, a backslash and the key, and for a single value also ": " and its
// name. The confirmation text and the kept list both show this form.
std::string RegistryDeletion::Text() const {
    std::string text = std::string(qv::platform::registry::root_short_name(root)) + "\\" + key;
    if (value)
        text += ": " + *value;
    return text;
}

qv::Result<ComponentPlan>
PlanActiveXRemoval(const Registry& registry, const removal_rule::Rule& rule, const ActiveXControl& control,
                   const std::function<std::optional<std::string>(const std::string&)>& company) {
    // The identifier is appended to several parent keys below. An empty one would leave the parent
    // itself as the key to delete, and one with a separator could name a key further down.
    if (!PlainName(control.clsid))
        return qv::Error(ErrorCode::Invalid, "not a class identifier: \"" + control.clsid + "\"");
    ComponentPlan plan{
        control.clsid, control.name.empty() ? control.clsid : control.name, control.ocx, {}, {}, {}};
    AddClassDeletions(registry, control.clsid, plan.deletions);
    plan.deletions.push_back(
        {Root::LocalMachine,
         std::string(qv::platform::windows_keys::kDownloadedControls) + "\\" + control.clsid, std::nullopt});
    plan.deletions.push_back(
        {Root::LocalMachine, std::string(kCompatibilityKey) + "\\" + control.clsid, std::nullopt});
    // Files come only from the control's own list. The server in control.ocx is unregistered, but
    // it is deleted only if that list names it too.
    for (const auto& file : control.files) {
        const std::string maker = company ? company(file).value_or("") : "";
        // "Microsoft Corp" is 14 characters long, so "Microsoft Corporation" and "MICROSOFT CORP."
        // match by prefix, while "Microsoft" alone is too short. A file whose maker cannot be read
        // is planned for removal and left to the rule in Sift.
        if (maker.size() >= 14 &&
            ascii::EqualsNoCase(std::string_view(maker).substr(0, 14), "Microsoft Corp"))
            plan.kept.push_back({file, "CompanyName " + maker});
        else
            plan.files.push_back(file);
    }
    Sift(registry, rule, plan);
    return plan;
}

qv::Result<ComponentPlan> PlanPluginRemoval(const Registry& registry, const removal_rule::Rule& rule,
                                            const Plugin& plugin) {
    if (!PlainName(plugin.clsid))
        return qv::Error(ErrorCode::Invalid, "not a class identifier: \"" + plugin.clsid + "\"");
    ComponentPlan plan{plugin.clsid, plugin.name, plugin.file, {}, {}, {}};
    AddClassDeletions(registry, plugin.clsid, plan.deletions);
    plan.deletions.push_back(
        {Root::LocalMachine, std::string(kCompatibilityKey) + "\\" + plugin.clsid, std::nullopt});
    // A BHO owns its subkey, which goes as a whole. A toolbar is only a value in a key shared with
    // the other toolbars, so just that value is named; any kind other than "BHO" takes this path.
    if (plugin.kind == "BHO")
        plan.deletions.push_back(
            {Root::LocalMachine,
             std::string(qv::platform::windows_keys::kBrowserHelperObjects) + "\\" + plugin.clsid,
             std::nullopt});
    else
        plan.deletions.push_back(
            {Root::LocalMachine, std::string(qv::platform::windows_keys::kBrowserToolbar), plugin.clsid});
    if (!plugin.file.empty())
        plan.files.push_back(plugin.file);
    Sift(registry, rule, plan);
    return plan;
}

// Appends a heading and indented lines for files, registry keys and kept items, leaving out a
// section that has none. Since Sift has already run, the lists hold what CarryOut will attempt.
std::string RemovalQuestion(const ComponentPlan& plan, const std::string& question) {
    std::string text = question;
    auto section = [&](const std::string& heading, const std::vector<std::string>& lines) {
        if (lines.empty())
            return;
        text += "\n\n" + heading;
        for (const auto& line : lines)
            text += "\n  " + line;
    };
    std::vector<std::string> keys;
    for (const auto& d : plan.deletions)
        keys.push_back(d.Text());
    std::vector<std::string> kept;
    for (const auto& k : plan.kept)
        kept.push_back(k.what + " (" + k.why + ")");
    section(cp949("삭제할 파일:"), plan.files);
    section(cp949("삭제할 레지스트리 키:"), keys);
    section(cp949("남겨 두는 항목:"), kept);
    return text;
}

// Carries on after failures and reports them together. A failed regsvr32 still lets the registry
// entries go, and a registry that cannot be opened counts every entry as failed but leaves the
// files to be tried.
RemovalReport CarryOut(Resolver& resolver, const removal_rule::Rule& rule,
                       const std::function<qv::Result<Registry>()>& open_registry, const ComponentPlan& plan,
                       Asker& asker) {
    RemovalReport report;
    // True when there is nothing to unregister, so a plan without a server does not hold its files
    // back.
    bool unregistered = true;
    if (!plan.unregister.empty()) {
        auto code = RunWithWine(resolver, "regsvr32", {"/u", "/s", plan.unregister});
        if (code)
            report.unregister_code = *code;
        else
            report.unregister_error = code.error().message();
        // Both a run that could not start and a nonzero exit code count as still registered; the
        // report keeps the error text for the first and the code for the second.
        unregistered = code && *code == 0;
    }
    // Opened after regsvr32 and its wineserver have ended: the registry as they left it.
    auto registry = open_registry();
    for (const auto& d : plan.deletions) {
        if (!registry) {
            ++report.keys_failed;
            continue;
        }
        // Asked again at the moment of deletion, so a plan that did not come through Sift cannot
        // remove a kept key either.
        if (!d.value && removal_rule::why_key_is_kept(d.root, d.key)) {
            ++report.keys_failed;
            continue;
        }
        std::optional<std::string_view> value;
        if (d.value)
            value = *d.value;
        // The value is a view into the plan's string, which outlives the call. NotFound is no
        // failure, since regsvr32 or an earlier entry may have removed this one.
        auto deleted = common::DeleteRegistryEntry(*registry, d.root, d.key, value);
        if (!deleted && deleted.error().code() != ErrorCode::NotFound)
            ++report.keys_failed;
    }
    for (const auto& file : plan.files) {
        // A server still registered is no file to take away underneath its registration.
        const bool server =
            !plan.unregister.empty() && qv::platform::text::equal_ignoring_case_cp949(file, plan.unregister);
        // The order matters: the file is touched only after the server test and a fresh check of
        // the rule have passed. Each file that stays, for whatever reason, ends up in files_left.
        if ((server && !unregistered) || !rule.check_path(file) ||
            !RemoveComponentFile(resolver, file, asker))
            report.files_left.push_back(file);
    }
    return report;
}

} // namespace viewer
