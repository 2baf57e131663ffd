#pragma once

// What the report collector's parts share: the page's spacing and mark-up, the registry readers and the
// mail. The collector's run is report_collector.cpp; each survey section is a file of its own
// (section_*.cpp), as are the samples (samples.cpp), the mail (mail.cpp) and the settings (settings.cpp).

#include "common/html_builder.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "report/report_collector.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CReportArchive;

namespace collector {

// The names every part of the collector writes with; a part says `using namespace collector;` once.
namespace registry = qv::platform::registry;
namespace text = qv::platform::text;
using common::Break;
using common::HtmlText;
using common::Rule;

inline constexpr const char* k3 = "&nbsp;&nbsp;&nbsp;";
inline constexpr const char* k4 = "&nbsp;&nbsp;&nbsp;&nbsp;";
inline constexpr const char* k6 = "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;";
inline constexpr const char* k10 = "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;";
inline constexpr const char* k12 = "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;";

// Registry values are read into buffers of this size, as the sender always did.
inline constexpr std::size_t kValueBytes = 1024;

std::string Bold(std::string_view text);
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to);
// "name=value" in quotes, indented, as the start-up and plug-in sections list values.
std::string Quoted(std::string_view name, std::string_view value);

// A text value of at most kValueBytes; nothing when the value is missing, no text or too long.
std::optional<std::string> ReadString(const qv::platform::registry::Key& key, std::string_view name);
std::optional<std::string> ReadString(const qv::platform::registry::Registry& reg,
                                      qv::platform::registry::Root root, std::string_view path,
                                      std::string_view name);
// The sub-key names of a key; none when it cannot be opened. Value names: common::ReadValueNames.
std::vector<std::string> SubkeyNames(const qv::platform::registry::Registry& reg,
                                     qv::platform::registry::Root root, std::string_view path);

// Mails the form's texts (details as given) and, when there is one, the closed archive to the analysts;
// says why when the server could not be reached or the mail or the attachment failed (kind None: sent).
ReportFailureInfo SendReportMail(const CReportForm& form, const CReportMailSettings& mail,
                                 const std::string& details, const CReportArchive* archive,
                                 CReportProgress& progress);

} // namespace collector
