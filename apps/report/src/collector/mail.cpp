// The report mail: the form's texts and the archive, to the analysts' mailbox.

#include "collector_parts.h"
#include "report/mail_message.h"
#include "report/report_archive.h"
#include "report/smtp_connection.h"

namespace collector {

namespace {

// Why Connect failed, from the client's reason.
ReportFailureInfo ConnectFailure(const CSMTPConnection& smtp) {
    // The meaning of a client error depends on the stage: kSmtpErrorInvalid is an unknown host
    // here, but a refused mail once SendMail has run. Only the cases in which the server answered
    // carry its reply along.
    switch (smtp.GetLastError()) {
    case kSmtpErrorInvalid:
        return {ReportFailure::MailHostUnknown, {}};
    case kSmtpErrorConnectionRefused:
        return {ReportFailure::MailConnectionRefused, {}};
    case kSmtpErrorTimedOut:
        return {ReportFailure::MailNoAnswer, {}};
    case kSmtpErrorUnexpectedCode:
    case kSmtpErrorBadCommand:
        return {ReportFailure::MailNotGreeted, smtp.GetLastReply()};
    default:
        return {ReportFailure::MailNoConnection, {}};
    }
}

} // namespace

ReportFailureInfo SendReportMail(const CReportForm& form, const CReportMailSettings& mail,
                                 const std::string& details, const CReportArchive* archive,
                                 CReportProgress& progress) {
    progress.SetStatus(kReportMailStatus);
    CSMTPConnection smtp;
    // Set before Connect, so that the configured timeout is already in place when the connection
    // is made.
    smtp.SetReplyTimeout(mail.replyTimeout);
    if (!smtp.Connect(mail.host, mail.port))
        return ConnectFailure(smtp);
    progress.SetRange(0, 100);
    progress.SetStep(1);
    CMailMessage message;
    message.m_from = {form.name, form.email};
    message.AddRecipient({"Report", mail.mailbox}, CMailMessage::kTo);
    message.m_subject = form.title;
    message.SetBody(details);
    ReportFailureInfo failure;
    // AddAttachment is given a pointer to this object, so it is declared at function scope and
    // outlives the SendMail call.
    CMailAttachment attachment;
    // An archive that cannot be attached does not stop the mail: the texts go without it and the
    // failure is kept for the caller.
    if (archive && attachment.Attach(archive->Path()))
        message.AddAttachment(&attachment);
    else if (archive)
        failure = {ReportFailure::ArchiveNotAttached, {}};
    // SendMail stands first in the condition because it must run even when attaching has already
    // failed; the other order would skip the sending. The second test keeps the earlier failure
    // from being overwritten by the mail's own.
    if (!smtp.SendMail(message) && failure.kind == ReportFailure::None) {
        switch (smtp.GetLastError()) {
        case kSmtpErrorTimedOut:
            failure = {ReportFailure::MailNoAnswer, {}};
            break;
        case kSmtpErrorBadCommand:
        case kSmtpErrorUnexpectedCode:
        case kSmtpErrorInvalid:
            failure = {ReportFailure::MailRefused, smtp.GetLastReply()};
            break;
        default:
            failure = {ReportFailure::MailNoConnection, {}};
        }
    }
    smtp.Disconnect();
    return failure;
}

} // namespace collector
