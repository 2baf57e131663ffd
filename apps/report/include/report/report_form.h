#pragma once

// The report form's decisions without a window: its texts, the limits of its fields, the checks of a send
// and of a chosen attachment.
//
//     CReportForm form = LimitReportForm(typed);                 // each field cut to its limit in CP949
//     bytes FormCheck check = ValidateReportForm(form, CheckAttachment); if (check.message != 0) {
//     show(ReportString(check.message)); focus(check.focus); }

#include "report/report_collector.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The form's controls.
inline constexpr int kReportSendButton = 1000;
inline constexpr int kReportNameEdit = 1001;
inline constexpr int kReportDetailsEdit = 1002;
inline constexpr int kReportEmailEdit = 1003;
inline constexpr int kReportTitleEdit = 1005;
inline constexpr int kReportConsentCheck = 1007;
inline constexpr int kReportAttachmentEdit = 1013;

// The fields' limits, in code page 949 bytes (a double-byte character counts two and is never cut).
inline constexpr std::size_t kReportNameLimit = 50;
inline constexpr std::size_t kReportEmailLimit = 50;
inline constexpr std::size_t kReportTitleLimit = 200;
inline constexpr std::size_t kReportDetailsLimit = 3000;
inline constexpr std::size_t kReportAttachmentLimit = 512;

// The largest attachment, in bytes.
inline constexpr std::uint64_t kMaxReportAttachment = 5'120'000;

// The program's own text of a string id (101 to 136), UTF-8 for the window; "" for another id.
std::string_view ReportString(int id);

// The text cut to at most limit bytes of code page 949 on a character boundary.
std::string CutToCp949Bytes(std::string_view text, std::size_t limit);

// The form with every field cut to its limit, and the fields that go into the mail's header (name, e-mail,
// title) without CR and LF, which would otherwise start header lines of the user's making.
CReportForm LimitReportForm(CReportForm form);

enum class AttachmentCheck {
    Ok,
    Missing,    // nothing at that path
    Unreadable, // not a regular file (a folder, a device, a pipe) or its facts cannot be read
    TooLarge,   // above kMaxReportAttachment
};
// What the file at a host path is as an attachment; a link is followed (it is the user's own choice).
AttachmentCheck CheckAttachment(const std::string& hostPath);
// The same, with the reason of an unreadable file in the user's words (UTF-8; empty for the other checks).
struct AttachmentFacts {
    AttachmentCheck check = AttachmentCheck::Ok;
    std::string reason;
};
AttachmentFacts InspectAttachment(const std::string& hostPath);
// The message of a chosen attachment that is refused: 136 unreadable, 135 too large; 0 for Ok and Missing.
int AttachmentMessage(AttachmentCheck check);

struct FormCheck {
    int message = 0;              // the string id to show; 0 when the form may be sent
    int focus = 0;                // the control that gets the focus
    bool clearAttachment = false; // the attachment field is emptied
    friend bool operator==(const FormCheck&, const FormCheck&) = default;
};

// The checks of the send button, in order, stopping at the first: name (107), e-mail empty (108), e-mail
// without "@" or "." (109), title (112), details (110); then a named attachment that is missing (113, the
// field emptied), not a regular file (136) or too large (135).
FormCheck
ValidateReportForm(const CReportForm& form,
                   const std::function<AttachmentCheck(const std::string&)>& check = CheckAttachment);
