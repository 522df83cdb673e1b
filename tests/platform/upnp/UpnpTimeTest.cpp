#include "platform/upnp/UpnpTime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vz::upnp {
namespace {

TEST(UpnpTime, ReadsHoursMinutesSecondsAndDropsFractions) {
    struct Case {
        std::string text;
        long seconds;
    };
    const std::vector<Case> cases = {
        {"0:02:00", 120}, {"0:01:06.017", 66},     {"01:30:00", 5400}, {"12:00:00", 43200},
        {"00:00:00", 0},  {"2:0:5", 7205},         {"0:02", -1},       {"120", -1},
        {"", -1},         {"NOT_IMPLEMENTED", -1}, {"a:b:c", -1},      {"0:-1:00", -1},
        {"0: 1:00", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_upnp_time(c.text), c.seconds);
    }
}

TEST(UpnpTime, FormatsTargetsWithTwoDigitsAndNeverBelowZero) {
    EXPECT_EQ(format_upnp_time(65), "00:01:05");
    EXPECT_EQ(format_upnp_time(7205), "02:00:05");
    EXPECT_EQ(format_upnp_time(0), "00:00:00");
    EXPECT_EQ(format_upnp_time(-6), "00:00:00");
    EXPECT_EQ(format_upnp_time(100 * 3600), "100:00:00");
}

} // namespace
} // namespace vz::upnp
