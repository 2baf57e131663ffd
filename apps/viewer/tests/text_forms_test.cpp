// Numbers, sizes, dates and vendor links as the pages show them. Local times are checked against GNU date
// in fixed time zones (one with summer time), its 12-hour clock (%I %p) being the oracle for 오전/오후.

#include "common/text_forms.h"
#include "date_oracle.h"
#include "viewer/text_forms.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace viewer;

using qv_viewer_test::kAfternoon;
using qv_viewer_test::kMorning;
constexpr const char* kNoInformation = "\xC1\xA4\xBA\xB8\xBE\xF8\xC0\xBD";

// Thousands separators and sizes are common::FormatThousands and FormatFileSize, whose cases are in
// apps/common/tests/text_forms_test.cpp.

TEST(TextFormsTest, TwelveHourClock) {
    struct Row {
        int hour, minute;
        std::string text;
    };
    const std::string day = "2007-03-04 ";
    const Row rows[] = {
        {0, 5, day + kMorning + " 00:05:06"},    {1, 0, day + kMorning + " 01:00:06"},
        {11, 59, day + kMorning + " 11:59:06"},  {12, 5, day + kMorning + " 12:05:06"},
        {13, 5, day + kAfternoon + " 01:05:06"}, {23, 59, day + kAfternoon + " 11:59:06"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.hour);
        std::tm t{};
        t.tm_year = 107;
        t.tm_mon = 2;
        t.tm_mday = 4;
        t.tm_hour = row.hour;
        t.tm_min = row.minute;
        t.tm_sec = 6;
        EXPECT_EQ(common::FormatDateTime(t), row.text);
    }
}

TEST(TextFormsTest, FileTimesInLocalTimeAgreeWithGnuDate) {
    constexpr std::uint64_t kEpoch = 116444736000000000ULL; // FILETIME of 1970-01-01 UTC
    const std::int64_t times[] = {
        0,          // the Unix epoch itself
        1172977506, // 2007-03-04 03:05:06 UTC: noon hour in Seoul
        1172934306, // 2007-03-03 15:05:06 UTC: midnight hour in Seoul
        1711846800, // 2024-03-31 01:00:00 UTC: the hour Central Europe moves to summer time
        1729990799, // 2024-10-27 00:59:59 UTC: the last second of summer time there
        -86400,     // before 1970
        4102444800, // 2100-01-01
    };
    for (const char* zone : {"KST-9", "CET-1CEST,M3.5.0,M10.5.0/3", "UTC0"}) {
        qv_viewer_test::TimeZone tz(zone);
        for (std::int64_t seconds : times) {
            SCOPED_TRACE(std::string(zone) + " " + std::to_string(seconds));
            const auto filetime =
                static_cast<std::uint64_t>(static_cast<std::int64_t>(kEpoch) + seconds * 10000000);
            EXPECT_EQ(common::FormatFileTime(filetime + 9999999).value_or("?"),
                      qv_viewer_test::DateOracle(zone, seconds))
                << "a part of a second does not round up";
        }
    }
    EXPECT_FALSE(common::FormatFileTime(0)) << "no time at all";
}

TEST(TextFormsTest, VendorLinks) {
    struct Row {
        const char *vendor, *kind, *category;
        std::string result; // "link" for any address
    };
    const Row rows[] = {
        {"NVIDIA GeForce", "product", "vga", "link"},
        {"nvidia geforce 8800", "PRODUCT", "VGA", "link"},
        {"ATI", "PRODUCT", "VGA", kNoInformation},
        {"NVIDIA", "PRODUCT", "SOUND", kNoInformation}, // the vendor under another category
        {"C-Media CMI8738", "Driver", "Sound", "link"},
        {"Intel(R) Core(TM)2 CPU", "PRODUCT", "CPU", "link"},
        {"Intel(R) Core(TM)2 CPU", "DRIVER", "CPU", kNoInformation},
        {"SAMSUNG HD080HJ", "PRODUCT", "HDD", "link"},
        {"NVIDIA GeForce", "MAKER", "VGA", ""},
        {"NVIDIA GeForce", "", "VGA", ""},
        {"", "PRODUCT", "VGA", kNoInformation},
        // A Korean character whose trail byte is the letter N does not start "NVIDIA".
        {"\xB0NVIDIA", "PRODUCT", "VGA", kNoInformation},
        {"\xB0\xA1NVIDIA", "PRODUCT", "VGA", "link"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.vendor) + "|" + row.kind + "|" + row.category);
        const std::string link = GetVendorLink(row.vendor, row.kind, row.category);
        if (row.result == "link")
            EXPECT_TRUE(link.starts_with("https://")) << link;
        else
            EXPECT_EQ(link, row.result);
    }
    EXPECT_NE(GetVendorLink("NVIDIA", "PRODUCT", "VGA"), GetVendorLink("NVIDIA", "DRIVER", "VGA"));
}

} // namespace
