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

// GNU date's local time of a Unix time, with 오전/오후 for its AM/PM.
inline std::string DateOracle(const char* zone, std::int64_t seconds) {
    const std::string command = std::string("TZ='") + zone + "' LC_ALL=C date -d @" +
                                std::to_string(seconds) + " '+%Y-%m-%d %p %I:%M:%S'";
    FILE* pipe = ::popen(command.c_str(), "r");
    char line[128] = {};
    const bool read = pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr;
    EXPECT_TRUE(pipe != nullptr && ::pclose(pipe) == 0 && read) << command;
    std::string text(line);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (auto at = text.find(" AM "); at != std::string::npos)
        text.replace(at + 1, 2, kMorning);
    else if (auto pm = text.find(" PM "); pm != std::string::npos)
        text.replace(pm + 1, 2, kAfternoon);
    return text;
}

} // namespace qv_viewer_test
