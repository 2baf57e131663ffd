/*
 * Pins the byte layout of three fixed-size records: the monitor notice, the driver's exception
 * record and the registry-change notice. The tests fill a record, view it as raw bytes and check
 * its size and offsets, so a moved or resized field fails here. Short input is tried as well: a
 * monitor notice one byte short is refused, while a driver record is filled up with zeros.
 */
#include "qvmonctrl/driver_codes.h"
#include "qvmonctrl/notice.h"

#include <gtest/gtest.h>
#include <string>

TEST(MonitorNotice, TextsAreCutToTheirFieldLessOneByteAndPaddedWithNul) {
    const std::string name(60, 'n');
    const std::string path = "C:\\" + std::string(297, 'p');
    MonitorNotice notice = MakeMonitorNotice(name, path);
    // The name field takes 50 bytes and the path field 262, the last byte of each kept for a NUL:
    // 60 characters are cut to 49, 300 to 261, and 50 + 262 makes 312.
    EXPECT_EQ(NoticeText(notice.itemName), std::string(49, 'n'));
    EXPECT_EQ(NoticeText(notice.path), path.substr(0, 261));
    std::string_view bytes = NoticeBytes(notice);
    ASSERT_EQ(bytes.size(), 312u);
    EXPECT_EQ(bytes[49], '\0');
    EXPECT_EQ(bytes[50], 'C');
    EXPECT_EQ(bytes[311], '\0');

    MonitorNotice small = MakeMonitorNotice("Adware.X", "C:\\x.exe");
    for (std::size_t i = 8; i < 50; ++i)
        EXPECT_EQ(NoticeBytes(small)[i], '\0') << i;
    auto back = ReadMonitorNotice(NoticeBytes(small));
    ASSERT_TRUE(back);
    EXPECT_EQ(NoticeText(back->path), "C:\\x.exe");
    EXPECT_FALSE(ReadMonitorNotice(std::string(311, '\0')));
}

TEST(MonitorNotice, ADoubleByteCharacterIsNeverCutInHalf) {
    // 48 ASCII bytes and one two-byte character ("가" in code page 949 is B0 A1): 50 bytes do not fit 49.
    std::string name(48, 'a');
    name += "\xB0\xA1";
    // A plain cut at 49 would keep B0 and lose A1, so the text has to end before the pair.
    MonitorNotice notice = MakeMonitorNotice(name, "");
    EXPECT_EQ(NoticeText(notice.itemName), std::string(48, 'a'));
}

TEST(DriverRecord, FieldsSitWhereTheDriverReadsThem) {
    DriverExceptionRecord record = MakeDriverRecord("Adware.X", "C:\\x.exe", 1);
    std::string_view bytes = RecordBytes(record);
    ASSERT_EQ(bytes.size(), 1125u);
    EXPECT_EQ(bytes.substr(0, 8), "Adware.X");
    EXPECT_EQ(bytes.substr(100, 8), "C:\\x.exe");
    EXPECT_EQ(bytes[1124], 1);
    // 200 bytes hold the name and the start of the path but not offset 1124, so the flag written
    // as 1 reads as 0.
    DriverExceptionRecord back =
        ReadDriverRecord(bytes.substr(0, 200)); // a short answer reads as zeros after
    EXPECT_STREQ(back.name, "Adware.X");
    EXPECT_EQ(back.flag, 0);
}

TEST(RegistryChangeNotice, IsTheRecordTheTrayReads) {
    RegistryChangeNotice notice{};
    WriteNoticeText(notice.registryPath, "hkcu\\software\\microsoft\\windows\\currentversion\\run\\x");
    notice.category = kRegistryRunEntries;
    notice.processId = 0x01020304;
    std::string_view bytes = NoticeBytes(notice);
    ASSERT_EQ(bytes.size(), 868u);
    EXPECT_EQ(bytes.substr(606, 4), "hkcu");
    EXPECT_EQ(bytes[860], 4); // little-endian process id
    EXPECT_TRUE(ReadRegistryChangeNotice(bytes));
}
