#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vz {
namespace {

TEST(Text, SplitKeepsEmptyPieces) {
    EXPECT_EQ(split("a||b|", "|"), (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_EQ(split("", ","), (std::vector<std::string>{""}));
    EXPECT_EQ(join({"a", "", "b"}, "||"), "a||||b");
}

TEST(Text, LeadingIntegerReadsLikeStrtoll) {
    EXPECT_EQ(leading_int64("  42abc"), 42);
    EXPECT_EQ(leading_int64("abc"), 0);
    EXPECT_EQ(leading_int64("-7"), -7);
    EXPECT_EQ(leading_int64("9223372036854775808"), INT64_MAX);
}

TEST(Json, OnlyContainersParse) {
    EXPECT_TRUE(parse_json_container(R"({"a":1})"));
    EXPECT_TRUE(parse_json_container("[1,2]"));
    EXPECT_FALSE(parse_json_container("42"));
    EXPECT_FALSE(parse_json_container("\"text\""));
    EXPECT_FALSE(parse_json_container("{broken"));
    EXPECT_EQ(json_text(Json::parse(R"({"n":3,"s":"x","o":{}})"), "n"), "3");
    EXPECT_EQ(json_text(Json::parse(R"({"n":3,"s":"x","o":{}})"), "s"), "x");
    EXPECT_FALSE(json_text(Json::parse(R"({"o":{}})"), "o"));
    EXPECT_FALSE(json_text(Json::parse("[1]"), "o"));
}

// Text from outside nested so deep that writing it out or copying it would run the stack out.
TEST(Json, NestingDeeperThanTheLimitIsRefusedWithoutBuildingIt) {
    const auto nested = [](int levels, const std::string& open, const std::string& close) {
        std::string text;
        for (int level = 0; level < levels; ++level) {
            text += open;
        }
        text += "1";
        for (int level = 0; level < levels; ++level) {
            text += close;
        }
        return text;
    };
    struct Case {
        const char* name;
        std::string text;
        bool parses;
    };
    const std::vector<Case> cases{
        {"arrays at the limit", nested(kDeepestJsonNesting, "[", "]"), true},
        {"objects at the limit", nested(kDeepestJsonNesting, R"({"a":)", "}"), true},
        {"arrays one deeper", nested(kDeepestJsonNesting + 1, "[", "]"), false},
        {"objects one deeper", nested(kDeepestJsonNesting + 1, R"({"a":)", "}"), false},
        {"100,000 arrays", nested(100000, "[", "]"), false},
        {"100,000 opened arrays", std::string(100000, '['), false},
        {"deep inside a shallow reply", R"({"code":1,"data":)" + nested(100000, "[", "]") + "}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const auto parsed = parse_json_container(c.text, &error);
        ASSERT_EQ(parsed.has_value(), c.parses) << error;
        if (parsed) {
            // What was taken can be written out and read back.
            EXPECT_TRUE(parse_json_container(parsed->dump()));
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(Log, CaptureSeesLinesFromAnyThread) {
    LogCapture capture;
    std::thread worker([] { logf("from worker %d", 7); });
    worker.join();
    log_line("中文 line");
    EXPECT_TRUE(capture.contains("from worker 7"));
    EXPECT_TRUE(capture.contains("中文 line"));
}

} // namespace
} // namespace vz
