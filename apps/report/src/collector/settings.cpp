// The report mail's settings: QvReport.ini in the program folder.

#include "platform/ini.h"
#include "report/report_collector.h"

CReportMailSettings ReadReportMailSettings(const std::string& iniFile) {
    namespace ini = qv::platform::ini;
    // The initial values of the struct are passed as the fallbacks below, so the defaults live in
    // one place.
    CReportMailSettings settings;
    settings.host = ini::get_string(iniFile, "MAIL", "SERVER", settings.host);
    settings.mailbox = ini::get_string(iniFile, "MAIL", "MAILBOX", settings.mailbox);
    const int port = ini::get_int(iniFile, "MAIL", "PORT", settings.port);
    // Tested as an int before the cast: 65536 would become 0 in 16 bits.
    if (port > 0 && port <= 65535)
        settings.port = static_cast<std::uint16_t>(port);
    return settings;
}
