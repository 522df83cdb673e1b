/*
 * Checks the helpers in downloads/tools against fixed tables of inputs and expected outputs, with
 * a SCOPED_TRACE per row so that a failing expectation names its input. The tests share no state.
 * Each test that inspects logging opens its own LogCapture before making the calls it checks.
 */
#include "downloads/tools.h"

#include "base/Log.h"
#include "base/ManualLoop.h"

#include <gtest/gtest.h>

namespace vz {
namespace {

// Each unit switch happens only at a full 1024 of the smaller unit: 1048575 bytes is just under
// 1024 K, so it prints as "1024.0K" rather than "1.0M", and a negative size stays in bytes.
TEST(tools, SizeTextBoundaries) {
    const struct {
        std::int64_t size;
        const char* text;
    } cases[] = {
        {-5, "-5B"},
        {0, "0B"},
        {1023, "1023B"},
        {1024, "1.0K"},
        {1048575, "1024.0K"},
        {1048576, "1.0M"},
        {1073741823, "1024.0M"},
        {1073741824, "1.0G"},
        {5368709120LL, "5.0G"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(tools::b_size(c.size), c.text);
    }
}

// Any decoded bytes that are not valid UTF-8 give nullopt; the other rows pin down how leniently
// digits, case, blanks and a zero pair are read.
TEST(tools, HexDecoding) {
    const struct {
        const char* hex;
        std::optional<std::string> text;
    } cases[] = {
        {"e4b8ade69687", std::string("中文")},
        {"e4b8ade696870", std::string("中文")}, // an odd last digit is ignored
        {"61620063", std::string("ab")},        // a pair 00 ends the text
        {"ff", std::nullopt},                   // not UTF-8
        {"c328", std::nullopt},                 // broken sequence
        {"ED A0 80", std::nullopt},             // encoded surrogate
        {"4A4b", std::string("JK")},            // either case
        {" a", std::string("\n")},              // a leading blank is skipped
        {"a-41", std::string("\nA")},           // one hex digit followed by another character
        {"", std::string("")},
        {"zz41", std::nullopt}, // a pair without any hex digit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(tools::stringFromHexString(c.hex), c.text);
    }
}

// Both a successful decoding and a failed one write a log line; the failed one logs "(null)" in
// place of the text.
TEST(tools, HexDecodingLogsTheResult) {
    LogCapture capture;
    (void)tools::stringFromHexString("6869");
    (void)tools::stringFromHexString("ff");
    EXPECT_TRUE(capture.contains("------字符串=======hi"));
    EXPECT_TRUE(capture.contains("------字符串=======(null)"));
}

// The record's fields are split by "||"; in the log its fourth field, the cookies, is shown as ***
// while the returned string keeps it unchanged.
TEST(tools, HexDecodingKeepsATransferRecordsCookiesOutOfTheLog) {
    const std::string record = "clip.mp4||300,100,200||http://a/1,http://a/2||sid=one,sid=two||x||s";
    std::string hex;
    // Hex-encodes each byte as two lowercase digits, high nibble first: 'A' (0x41) gives c >> 4 =
    // 4 and c & 15 = 1, so "41".
    for (unsigned char c : record) {
        static constexpr char kDigits[] = "0123456789abcdef";
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    // Opened only after the hex is built, so the capture holds the decoding's log alone.
    LogCapture capture;
    EXPECT_EQ(tools::stringFromHexString(hex), record);
    EXPECT_TRUE(capture.contains("------字符串=======clip.mp4||300,100,200||http://a/1,http://a/2||***||x||s"));
    EXPECT_FALSE(capture.contains("sid=one"));
}

// Suffixes match in any case; the dotless names "parts" and "farm" are expected as video, while an
// empty or absent name is unknown.
TEST(tools, FileTypeBySuffix) {
    const struct {
        std::optional<std::string_view> name;
        const char* type;
    } cases[] = {
        {"movie.MKV", "video"}, {"clip.TS", "video"},      {"parts", "video"}, {"farm", "video"},
        {"a.mov", "video"},     {"photo.WebP", "image"},   {"x.JPG", "image"}, {"notes.txt", "unknown"},
        {"", "unknown"},        {std::nullopt, "unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name ? std::string(*c.name) : "(none)");
        EXPECT_EQ(tools::getFileType(c.name), c.type);
    }
}

TEST(tools, TrimSymbolRemovesTheSixCharacters) {
    EXPECT_EQ(tools::trimSymbol("a/b\\c?d(e)f!g"), "abcdefg");
    EXPECT_EQ(tools::trimSymbol("plain name.mp4"), "plain name.mp4");
}

// Hashing stops at the first zero byte: the seven-byte string with an embedded NUL hashes the same
// as "abc", and the base md5() agrees with stringMD5.
TEST(tools, Md5OfTextUpToFirstZero) {
    EXPECT_EQ(tools::stringMD5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(tools::stringMD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(tools::stringMD5(std::string("abc\0def", 7)), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5("abc"), tools::stringMD5("abc"));
}

// Ten thousand draws over a seven-digit range; ASSERT stops at the first draw outside it, and a
// range of one value must return that value.
TEST(tools, RandomStaysInClosedRange) {
    for (int i = 0; i < 10000; ++i) {
        const auto r = tools::random(1000000, 9999999);
        ASSERT_GE(r, 1000000);
        ASSERT_LE(r, 9999999);
    }
    EXPECT_EQ(tools::random(5, 5), 5);
    (void)tools::random(INT32_MIN, INT32_MAX); // the whole range must not divide by zero
}

// Both expected values follow from ManualLoop's starting clock and the 1700 ms advance, not from
// wall time, so the results are fixed.
TEST(tools, TimeValuesFromInjectedClock) {
    ManualLoop loop;
    EXPECT_EQ(tools::currentTimeStr(loop), "1767225600000");
    loop.advance(1700);
    EXPECT_EQ(tools::getLaunchSystemTime(loop), 1001.0);
}

// Only JSON objects and arrays are accepted: the bare number and the malformed text each fail and
// log once, bringing the count to 2, and a nullopt input fails without logging, so the count stays
// at 2.
TEST(tools, JsonParsing) {
    LogCapture capture;
    auto object = tools::dictionaryWithJsonString(R"({"code":1,"data":{"a":[1]}})");
    ASSERT_TRUE(object);
    EXPECT_TRUE(object->is_object());
    auto array = tools::dictionaryWithJsonString("[1,2]");
    ASSERT_TRUE(array);
    EXPECT_TRUE(array->is_array());
    EXPECT_FALSE(tools::dictionaryWithJsonString("42"));
    EXPECT_FALSE(tools::dictionaryWithJsonString("{broken"));
    EXPECT_EQ(capture.count("json解析失败："), 2u);
    EXPECT_FALSE(tools::dictionaryWithJsonString(std::nullopt));
    EXPECT_EQ(capture.count("json解析失败："), 2u);
}

} // namespace
} // namespace vz
