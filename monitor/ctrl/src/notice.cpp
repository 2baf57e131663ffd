/*
 * Builds and reads the fixed-size records that go to the tray window and to the drivers. Texts
 * enter a record through WriteNoticeText, and a notice then travels as the raw bytes of its
 * struct, so both ends must agree on the layout. The notice readers accept only the exact size of
 * their struct, while ReadDriverRecord takes whatever length it is given.
 */
#include "qvmonctrl/notice.h"

#include "support/cp949.h"

#include <cstring>

void WriteNoticeText(char* field, std::size_t width, std::string_view text) {
    if (width == 0)
        return;
    const std::string_view fitted = cp949::FitInBuffer(text, width);
    // Clearing the whole field first leaves zeros after a shorter text: "ab" in a field of 8 is
    // followed by six of them.
    std::memset(field, 0, width);
    std::memcpy(field, fitted.data(), fitted.size());
}

MonitorNotice MakeMonitorNotice(std::string_view name, std::string_view path) {
    MonitorNotice notice{};
    WriteNoticeText(notice.itemName, name);
    WriteNoticeText(notice.path, path);
    return notice;
}

// The view points into the notice itself, so the notice must outlive it.
std::string_view NoticeBytes(const MonitorNotice& notice) {
    return {reinterpret_cast<const char*>(&notice), sizeof notice};
}

std::string_view NoticeBytes(const RegistryChangeNotice& notice) {
    return {reinterpret_cast<const char*>(&notice), sizeof notice};
}

std::optional<MonitorNotice> ReadMonitorNotice(std::string_view bytes) {
    if (bytes.size() != sizeof(MonitorNotice))
        return std::nullopt;
    MonitorNotice notice;
    std::memcpy(&notice, bytes.data(), sizeof notice);
    return notice;
}

std::optional<RegistryChangeNotice> ReadRegistryChangeNotice(std::string_view bytes) {
    if (bytes.size() != sizeof(RegistryChangeNotice))
        return std::nullopt;
    RegistryChangeNotice notice;
    std::memcpy(&notice, bytes.data(), sizeof notice);
    return notice;
}

// ---- Driver records (driver_codes.h): the same text fields, the same cutting rule.

#include "qvmonctrl/driver_codes.h"

DriverExceptionRecord MakeDriverRecord(std::string_view name, std::string_view path, std::uint8_t flag) {
    DriverExceptionRecord record{};
    WriteNoticeText(record.name, name);
    WriteNoticeText(record.path, path);
    record.flag = flag;
    return record;
}

DriverExceptionRecord ReadDriverRecord(std::string_view bytes) {
    DriverExceptionRecord record{};
    // Short input leaves the rest of the record zero, and longer input is cut at the record's
    // size.
    std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
    // Incoming text may fill its field to the last byte; ending both fields here lets callers read
    // them as C strings.
    record.name[sizeof record.name - 1] = '\0';
    record.path[sizeof record.path - 1] = '\0';
    return record;
}

std::string DriverText(std::string_view bytes) {
    // Without a zero byte find gives npos, and substr then takes the whole view.
    return std::string(bytes.substr(0, bytes.find('\0')));
}
