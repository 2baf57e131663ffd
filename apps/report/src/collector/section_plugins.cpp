// The report's browser plug-in section: helper objects, toolbars and search hooks, each server a sample.

#include "collector_parts.h"
#include "common/html_builder.h"
#include "common/settings.h"

using namespace collector;

// Each place yields class ids. An id leads to its InProcServer32 key under ClassesRoot, and the
// file named there is offered as a sample and listed beside the id.
void CReportCollector::CollectBrowserPlugins() {
    m_progress.SetStatus(text::cp949("브라우저 플러그인을 분석중입니다"));
    m_page.BeginTable();
    m_page.AddTitleRow(text::cp949("브라우저 플러그인"), 1, Rule::Yes);
    struct Place {
        std::string_view heading;
        registry::Root root;
        std::string_view key;
        bool subkeys;
    };
    using registry::Root;
    // The heading is only what the page shows, while key is what gets opened; the two may differ,
    // as with ShellBrowser, which is read from below Toolbar.
    static constexpr Place places[] = {
        {"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects",
         Root::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects",
         true},
        {"HKCU\\SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar", Root::CurrentUser,
         "SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar\\Explorer", false},
        {"HKCU\\SOFTWARE\\Microsoft\\Internet Explorer\\ShellBrowser", Root::CurrentUser,
         "SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar\\ShellBrowser", false},
        {"HKCU\\SOFTWARE\\Microsoft\\Internet Explorer\\WebBrowser", Root::CurrentUser,
         "SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar\\WebBrowser", false},
        {"HKLM\\SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar", Root::LocalMachine,
         "SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar", false},
        {"HKLM\\SOFTWARE\\Microsoft\\Internet Explorer\\URLSearchHooks", Root::LocalMachine,
         "SOFTWARE\\Microsoft\\Internet Explorer\\URLSearchHooks", false},
        {"HKCU\\SOFTWARE\\Microsoft\\Internet Explorer\\URLSearchHooks", Root::CurrentUser,
         "SOFTWARE\\Microsoft\\Internet Explorer\\URLSearchHooks", false},
    };
    for (const auto& place : places) {
        Row({Bold(place.heading)});
        // Helper objects are registered as sub-keys named by class id; the other places hold the
        // ids as value names.
        const auto items = place.subkeys ? SubkeyNames(m_registry, place.root, place.key)
                                         : common::ReadValueNames(m_registry, place.root, place.key);
        for (const auto& id : items) {
            auto server = m_registry.open_key(Root::ClassesRoot, "CLSID\\" + id + "\\InProcServer32");
            // An id without a server key gets no row, which also drops value names that are no
            // class ids.
            if (!server)
                continue;
            auto file = ReadString(*server, "");
            // AddSampleFile decides for itself whether the file is taken, and its answer is not
            // needed: the row is printed either way. A server key without a readable file gives an
            // id with nothing after the equals sign.
            if (file)
                AddSampleFile(*file);
            Row({Quoted(id, file.value_or(""))});
        }
    }
    m_page.EndTable(Break::Yes);
}
