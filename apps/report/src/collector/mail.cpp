// The report mail: the form's texts and the archive, to the analysts' mailbox.

#include "collector_parts.h"
#include "report/mail_message.h"
#include "report/report_archive.h"
#include "report/smtp_connection.h"

namespace collector {

bool SendReportMail(const CReportForm& form, const CReportMailSettings& mail, const std::string& details,
                    const CReportArchive* archive, CReportProgress& progress) {
    bool ok = true;
    progress.SetStatus(kReportMailStatus);
    CSMTPConnection smtp;
    smtp.SetReplyTimeout(mail.replyTimeout);
    if (smtp.Connect(mail.host, mail.port)) {
        progress.SetRange(0, 100);
        progress.SetStep(1);
        CMailMessage message;
        message.m_from = {form.name, form.email};
        message.AddRecipient({"Report", mail.mailbox}, CMailMessage::kTo);
        message.m_subject = form.title;
        message.SetBody(details);
        CMailAttachment attachment;
        if (archive && attachment.Attach(archive->Path()))
            message.AddAttachment(&attachment);
        else if (archive)
            ok = false;
        if (!smtp.SendMail(message))
            ok = false;
        smtp.Disconnect();
    } else {
        ok = false;
    }
    return ok;
}

} // namespace collector
