// The log's clock gives the local time of the machine's zone, not UTC. Each
// case sets a zone of its own (a POSIX TZ rule, so no zone files are needed)
// and puts the caller's back afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "log/clock_posix.h"
#include "log/time_stamp.h"

namespace {

struct ZoneCase {
    const char* name;
    const char* tz;
    long eastOfUtc;  // seconds
};

class PosixClockZone : public ::testing::TestWithParam<ZoneCase> {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        m_hadTz = tz != nullptr;
        if (m_hadTz) m_tz = tz;
    }
    void TearDown() override {
        if (m_hadTz)
            setenv("TZ", m_tz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_hadTz = false;
    std::string m_tz;
};

// The wall clock of a zone east of UTC by offset seconds at time t,
// worked out from UTC alone.
LocalTime WallClock(std::time_t t, long offset) {
    const std::time_t shifted = t + offset;
    std::tm parts{};
    gmtime_r(&shifted, &parts);
    return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                     parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

TEST_P(PosixClockZone, GivesTheLocalTimeOfTheZone) {
    ASSERT_EQ(setenv("TZ", GetParam().tz, 1), 0);
    tzset();

    PosixClock clock;
    const std::time_t before = std::time(nullptr);
    const LocalTime now = clock.Now();
    const std::time_t after = std::time(nullptr);

    // The second may turn between the readings: either side will do.
    bool matches = false;
    std::string expected;
    for (std::time_t t = before; t <= after; ++t) {
        const std::string stamp = FormatTimeStamp(WallClock(t, GetParam().eastOfUtc));
        matches = matches || stamp == FormatTimeStamp(now);
        expected += (expected.empty() ? "" : " or ") + stamp;
    }
    EXPECT_TRUE(matches) << "got " << FormatTimeStamp(now) << ", expected " << expected;
}

INSTANTIATE_TEST_SUITE_P(Zones, PosixClockZone,
                         ::testing::Values(ZoneCase{"FiveAndAHalfEast", "XST-5:30", 19800},
                                           ZoneCase{"ThreeAndAHalfWest", "YST+3:30", -12600},
                                           ZoneCase{"ThirteenAndThreeQuartersEast", "ZST-13:45",
                                                    49500}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
