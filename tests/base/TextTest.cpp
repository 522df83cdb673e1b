#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"

#include <gtest/gtest.h>

#include <thread>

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
