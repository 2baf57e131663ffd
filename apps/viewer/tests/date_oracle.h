#pragma once

// Local times as GNU date writes them, the oracle of the viewer's date texts.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <string>

namespace qv_viewer_test {

inline constexpr const char* kMorning = "\xBF\xC0\xC0\xFC";   // 오전
inline constexpr const char* kAfternoon = "\xBF\xC0\xC8\xC4"; // 오후

// Sets TZ for the life of the object.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZone() {
        if (m_old.empty())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", m_old.c_str(), 1);
        ::tzset();
    }

private:
    std::string m_old;
};

// GNU date's local time of a Unix time, written on the pages' 12-hour clock (the hours 0 to 12 with 오전,
// 13 to 23 with 오후 less twelve).
inline std::string DateOracle(const char* zone, std::int64_t seconds) {
    const std::string command = std::string("TZ='") + zone + "' LC_ALL=C date -d @" +
                                std::to_string(seconds) + " '+%Y-%m-%d %H %M:%S'";
    FILE* pipe = ::popen(command.c_str(), "r");
    char line[128] = {};
    const bool read = pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr;
    EXPECT_TRUE(pipe != nullptr && ::pclose(pipe) == 0 && read) << command;
    int year = 0, month = 0, day = 0, hour = 0;
    char rest[16] = {};
    EXPECT_EQ(std::sscanf(line, "%d-%d-%d %d %15s", &year, &month, &day, &hour, rest), 5) << line;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %s %02d:%s", year, month, day,
                  hour > 12 ? kAfternoon : kMorning, hour > 12 ? hour - 12 : hour, rest);
    return text;
}

} // namespace qv_viewer_test
