// The target's HOSTS file: read at each new scan, searched by the hosts rules, rewritten by the repair.

#include "qvcore/hosts_file.h"

#include "platform/fs.h"
#include "platform/path.h"
#include "qvcore/engine.h"
#include "qvcore/scan_context.h"
#include "steps.h"
#include "support/cp949.h"
#include "support/split.h"

#include <memory>

namespace fs = qv::platform::fs;

namespace {

// A HOSTS file is a few kilobytes; one far beyond that is not read into memory.
constexpr std::uint64_t kMaxHostsFile = 16u << 20;

// Calls f with each nonempty line of text, its "\r" before "\n" removed.
template <typename F>
void ForEachLine(std::string_view text, F f) {
    ForEachField(text, "\n", [&](std::string_view line) {
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // This test comes after the "\r" is stripped, so a line that held only "\r" counts as
        // empty and is skipped too.
        if (!line.empty())
            f(line);
    });
}

// Only a "#" in the first column makes a comment: " # x" is handled as an active line.
bool IsComment(std::string_view line) {
    return !line.empty() && line.front() == '#';
}

CTextString BlanksForTabs(std::string_view line) {
    CTextString text(line);
    text.Replace("\t", " ");
    return text;
}

// Empty text counts as blank as well, since the loop then finds nothing to object to.
bool IsBlank(std::string_view text) {
    for (char c : text)
        if (!cp949::IsWhiteSpace(c))
            return false;
    return true;
}

// "C:\windows\system32" + "\drivers\etc\hosts".
qv::Result<std::string> HostsPath(CScanEngine& engine) {
    std::string folder = engine.Target().specialFolders[kFolderSystem];
    if (folder.empty())
        return qv::Error(qv::ErrorCode::NotFound, "HOSTS file: the target has no system folder");
    // The empty case has returned above, so back() has a character to read. The test keeps a
    // folder such as "C:\" from getting a second separator.
    if (folder.back() != '\\')
        folder += '\\';
    return folder + "drivers\\etc\\hosts";
}

// A resolver of its own for the one file: the HOSTS file is read once a scan, and the rule scan's folder
// cache is left as the scan makes it.
qv::Result<std::unique_ptr<qv::platform::path::Resolver>> HostsResolver(CScanEngine& engine) {
    auto machine = EngineMachine(engine);
    if (!machine)
        return qv::Error(machine.error().code(), "HOSTS file: " + machine.error().message());
    return std::make_unique<qv::platform::path::Resolver>((*machine)->Resolver().target());
}

qv::Result<std::string> ReadHostsText(qv::platform::path::Resolver& resolver, const std::string& hostsPath) {
    auto text = fs::read_file(resolver, hostsPath, kMaxHostsFile);
    if (!text)
        return qv::Error(text.error().code(), "HOSTS file " + hostsPath + ": " + text.error().message());
    return text;
}

} // namespace

// Every line kept ends in "\r\n", whatever the file used, because FindActiveHostsLine splits at
// exactly that.
CTextString ActiveHostsLines(std::string_view fileText) {
    CTextString active;
    ForEachLine(fileText, [&](std::string_view line) {
        if (IsComment(line))
            return;
        active.AppendString(BlanksForTabs(line));
        active.Append("\r\n");
    });
    return active;
}

std::optional<CTextString> FindActiveHostsLine(std::string_view activeLines, std::string_view text) {
    if (IsBlank(text))
        return std::nullopt;
    const CTextString lowerText = CScanEngine::ToLower(text);
    std::optional<CTextString> found;
    ForEachField(activeLines, "\r\n", [&](std::string_view line) {
        // The walk goes on to the last line, so the test of found is what keeps the first match.
        if (!found && CScanEngine::ToLower(line).View().find(lowerText.View()) != std::string_view::npos)
            found = CTextString(line);
    });
    return found;
}

HostsRewrite RemoveHostsLines(std::string_view fileText, const std::vector<std::string>& texts) {
    std::vector<CTextString> lowerTexts;
    // An empty text would be found at the start of every line and so remove all active ones; blank
    // texts are dropped before the search.
    for (const std::string& text : texts)
        if (!IsBlank(text))
            lowerTexts.push_back(CScanEngine::ToLower(text));
    // One "\r\n" anywhere, or no "\n" at all, selects "\r\n" for the whole result; "a\nb" keeps
    // "\n".
    const bool crlf =
        fileText.find("\r\n") != std::string_view::npos || fileText.find('\n') == std::string_view::npos;
    const std::string_view end = crlf ? "\r\n" : "\n";

    HostsRewrite rewrite;
    ForEachLine(fileText, [&](std::string_view line) {
        if (!IsComment(line)) {
            // Tabs are replaced only in the copy that is compared; a line that stays is written
            // with its own tabs and case.
            const CTextString lower = CScanEngine::ToLower(BlanksForTabs(line).View());
            for (const CTextString& text : lowerTexts) {
                if (lower.View().find(text.View()) != std::string_view::npos) {
                    ++rewrite.removed;
                    // Leaves the lambda for this line, so a line that matches several texts is
                    // counted once and not appended.
                    return;
                }
            }
        }
        rewrite.text.append(line);
        rewrite.text.append(end);
    });
    return rewrite;
}

qv::Result<void> ReadHostsFile(CScanEngine& engine) {
    CTextString& active = engine.Context().HostsText();
    // Set before anything can fail: after a failed read the flag stands and the text is empty, so
    // FindHostsLine does not read the file again for each entry.
    engine.Context().SetHostsRead(true);
    active.Empty();
    const std::string path = QV_TRY(HostsPath(engine));
    auto resolver = QV_TRY(HostsResolver(engine));
    const std::string text = QV_TRY(ReadHostsText(*resolver, path));
    active = ActiveHostsLines(text);
    return {};
}

qv::Result<CTextString> FindHostsLine(CScanEngine& engine, const CTextString& entry) {
    if (!engine.Context().HostsRead())
        TakeStep(engine, ReadHostsFile(engine));
    auto line = FindActiveHostsLine(engine.Context().HostsText().View(), entry.View());
    if (!line)
        return qv::Error(qv::ErrorCode::NotFound, "no HOSTS line holds " + std::string(entry.View()));
    return std::move(*line);
}

// The list is split at "|" and its fields trimmed: "a.com | |b.com" gives "a.com" and "b.com".
qv::Result<void> RewriteHostsFile(CScanEngine& engine, const CTextString& removeList) {
    std::vector<std::string> texts;
    ForEachField(removeList.View(), "|", [&](std::string_view field) {
        CTextString text(field);
        text.TrimLeft();
        text.TrimRight();
        if (!text.IsEmpty())
            texts.emplace_back(text.View());
    });
    const std::string path = QV_TRY(HostsPath(engine));
    auto resolver = QV_TRY(HostsResolver(engine));
    // A read-only HOSTS file is a common way to keep a hijack in place; the repair clears the flag.
    (void)fs::set_attributes(*resolver, path, fs::kNormal);
    // Read from the file again, because the text kept in the context has lost its comments and
    // tabs.
    const std::string text = QV_TRY(ReadHostsText(*resolver, path));
    const HostsRewrite rewrite = RemoveHostsLines(text, texts);
    if (auto written = fs::write_file(*resolver, path, rewrite.text); !written)
        return qv::Error(written.error().code(), "HOSTS file " + path + ": " + written.error().message());
    return {};
}
