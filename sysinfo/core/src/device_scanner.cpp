/*
 * Lists the PCI devices by asking a kernel driver for one text, cuts that text into named fields
 * and adds readable names from tables in an archive. Scan drives the whole path: Parse fills
 * m_fields, keyed by device index and field name, and NameFromArchive hands each table to
 * NameFromTable, which writes names back into the same map. The naming steps match on identifiers
 * that Parse stored, so they have an effect only after it. FillRecord then copies one device's
 * fields into a caller's record.
 */
#include "device_scanner.h"

#include "driver_session.h"
#include "platform/info_drivers.h"
#include "platform/text.h"
#include "record_text.h"
#include "support/database_container.h"
#include "support/md5.h"
#include "support/zip_archive.h"
#include "sysinfo/host_names.h"

#include <cstring>
#include <filesystem>
#include <vector>

namespace sysinfo {

namespace {

namespace drivers = qv::platform::info_drivers;

constexpr std::size_t kAnswerBuffer = 2048;
// The driver says how much room a longer list needs; no PCI bus lists more than this.
constexpr std::size_t kLargestAnswer = 1 << 20;
constexpr std::size_t kLargestArchive = 64 << 20;

const char* const kFieldNames[8] = {"Bus",      "Device",  "Function",    "VendorID",
                                    "DeviceID", "ClassID", "SubSystemID", "RevisionID"};

// Splits at sep, skipping empty pieces.
std::vector<std::string_view> Split(std::string_view text, char sep) {
    // The pieces are views into text, which must outlive them. A separator at the end adds
    // nothing: "a^b^" gives "a" and "b".
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    while (at <= text.size()) {
        const auto end = std::min(text.find(sep, at), text.size());
        if (end > at)
            parts.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

} // namespace

// Only the first ten characters of the seed count, so the digest index stays within its 32
// characters. A ten-character seed gives a password of twenty.
std::string ReportArchivePassword(std::string_view seed) {
    const std::string text(seed.substr(0, 10));
    char digest[33] = "";
    CMD5::Md5HexString(text.c_str(), digest);
    std::string password;
    for (std::size_t i = 0; i < text.size(); ++i) {
        password += digest[i];
        password += text[i];
    }
    return password;
}

int DeviceScanner::Scan(const std::string& program_folder) {
    const std::string driver = (std::filesystem::path(program_folder) / drivers::kPciDriverFile).string();
    // The session lasts until Scan returns, so its destructor removes the service on each path
    // below.
    auto session = DriverSession::Open(std::string(drivers::kPciDriverName), driver);
    if (!session || !session->Device().control(drivers::kPciScanCode, {}, 0))
        return 0;
    // The answer may be longer than the first buffer: the driver then says so and the buffer grows.
    std::size_t room = kAnswerBuffer;
    auto answer = session->Device().control(drivers::kPciListCode, {}, room);
    // The sizes run 8192, 32768, 131072, 524288 and 2097152: the limit is tested before the
    // growth, so the last try is larger than kLargestAnswer. An error other than OutOfRange ends
    // the loop at once.
    while (!answer && answer.error().code() == qv::ErrorCode::OutOfRange && room < kLargestAnswer) {
        room *= 4;
        answer = session->Device().control(drivers::kPciListCode, {}, room);
    }
    if (!answer || answer->empty() || (*answer)[0] == '\0')
        return 0;
    Parse(*answer);
    // Naming is optional: when the archive cannot be read or a table fails, the list stays and the
    // scan still counts as done.
    if (auto archive =
            ReadContainerBytes(std::filesystem::path(program_folder) / "report.dll", kLargestArchive))
        (void)NameFromArchive(*archive, ReportArchivePassword());
    return 1;
}

void DeviceScanner::Parse(std::string_view answer) {
    answer = answer.substr(0, answer.find('\0'));
    // Names live in m_fields too, so they go with the old list and NameFromArchive must run again.
    m_fields.clear();
    m_records.clear();
    m_count = 0;
    for (std::string_view record : Split(answer, '^'))
        m_records[m_count++] = std::string(record);
    for (const auto& [index, record] : m_records) {
        // A record is split in a 256-byte buffer.
        const std::string_view work = std::string_view(record).substr(0, 255);
        const auto fields = Split(work, '|');
        for (std::size_t i = 0; i < fields.size() && i < 8; ++i) {
            m_fields[{index, kFieldNames[i]}] = std::string(fields[i]);
            // VendorID and DeviceID, at positions 3 and 4, are already stored here. "10DE" and
            // "1C03" give "10DE1C03", the eight-character key that P.DLL is matched on. A record
            // with fewer than seven fields gets no SubSystemID2.
            if (i == 6)
                m_fields[{index, "SubSystemID2"}] = Field(index, "VendorID") + Field(index, "DeviceID");
        }
    }
}

qv::Result<void> DeviceScanner::NameFromArchive(std::span<const std::uint8_t> archive,
                                                std::string_view password) {
    // Evens out case and slashes, so "p.dll" counts as "P.DLL", while "sub/p.dll" becomes
    // "SUB\P.DLL" and is not taken.
    auto table_name = [](std::string_view stored) {
        std::string name(stored);
        for (char& c : name) {
            if (c == '/')
                c = '\\';
            else if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 32);
        }
        return name;
    };
    return VisitZipMembers(
        archive, password,
        [&](std::string_view stored) {
            const std::string name = table_name(stored);
            return name == "C.DLL" || name == "V.DLL" || name == "P.DLL";
        },
        [&](ZipMember&& member) { NameFromTable(table_name(member.name), member.data); }, kLargestArchive);
}

void DeviceScanner::NameFromTable(std::string_view member, std::string_view text) {
    std::size_t key_length = 0;
    const char* compared = nullptr;
    const char* set = nullptr;
    if (member == "P.DLL") {
        key_length = 8, compared = "SubSystemID2", set = "Name";
    } else if (member == "V.DLL") {
        key_length = 4, compared = "VendorID", set = "VendorName";
    } else if (member == "C.DLL") {
        key_length = 6, compared = "ClassID", set = "DeviceType";
    } else {
        return;
    }
    ForEachTableLine(text, key_length, [&](const std::string& key, const std::string& value) {
        // A table may list devices this computer lacks; such lines are dropped here.
        const int first = FindFirst(compared, key);
        if (first < 0)
            return;
        if (member == "V.DLL") {
            // A vendor's first line names every device of the vendor; a repeated line keeps that name.
            const std::string known = Field(first, "VendorName");
            SetForAll(compared, key, set, known.empty() ? value : known);
        } else {
            // Unlike vendor names, a later line with the same key replaces the earlier value.
            SetForAll(compared, key, set, value);
        }
    });
}

std::string DeviceScanner::Field(int index, std::string_view name) const {
    auto it = m_fields.find({index, std::string(name)});
    return it == m_fields.end() ? std::string() : it->second;
}

// A device without the field compares as empty text, so it does not match a table key, which has
// at least four characters.
int DeviceScanner::FindFirst(std::string_view field, std::string_view text) const {
    for (int i = 0; i < m_count; ++i)
        if (qv::platform::text::equal_ignoring_case_cp949(Field(i, field), text))
            return i;
    return -1;
}

void DeviceScanner::SetForAll(std::string_view match_field, std::string_view text, std::string_view field,
                              const std::string& value) {
    for (int i = 0; i < m_count; ++i)
        if (qv::platform::text::equal_ignoring_case_cp949(Field(i, match_field), text))
            m_fields[{i, std::string(field)}] = value;
}

void DeviceScanner::FillRecord(int index, DeviceInfoRecord& r) const {
    // Cleared before the index check, so a caller's old contents do not survive a bad index.
    std::memset(&r, 0, sizeof r);
    if (index < 0 || index >= m_count)
        return;
    WriteField(r.bus, Field(index, "Bus"));
    WriteField(r.device, Field(index, "Device"));
    WriteField(r.function, Field(index, "Function"));
    WriteField(r.vendor_id, Field(index, "VendorID"));
    WriteField(r.device_id, Field(index, "DeviceID"));
    WriteField(r.revision_id, Field(index, "RevisionID"));
    WriteField(r.name, Field(index, "Name"));
    WriteField(r.vendor_name, Field(index, "VendorName"));
    WriteField(r.class_id, Field(index, "ClassID"));
    WriteField(r.subsystem_id, Field(index, "SubSystemID"));
    WriteField(r.device_type, Field(index, "DeviceType"));
}

} // namespace sysinfo
