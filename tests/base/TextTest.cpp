/*
 * Checks the string helpers, the bounded JSON parser, the saturating number conversions and the
 * logger's escaping of control and layout characters. Most tests run a helper over a table of
 * inputs and expected outputs, with SCOPED_TRACE naming the row that failed. The JSON cases probe
 * the limits on nesting depth and text size, and the Numbers cases feed in values that do not fit
 * the target type. The Log cases read what log_line wrote through a LogCapture, including lines
 * written from another thread.
 */
#include "base/Json.h"
#include "base/Log.h"
#include "base/Numbers.h"
#include "base/Text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace vz {
namespace {

TEST(Text, SplitKeepsEmptyPieces) {
    // A trailing separator yields a trailing empty piece, and empty input yields one empty piece
    // rather than none.
    EXPECT_EQ(split("a||b|", "|"), (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_EQ(split("", ","), (std::vector<std::string>{""}));
    // The separator goes between each pair, the empty piece included: "a" + "||" + "" + "||" +
    // "b".
    EXPECT_EQ(join({"a", "", "b"}, "||"), "a||||b");
}

TEST(Text, LeadingIntegerReadsLikeStrtoll) {
    // Leading whitespace is skipped and reading stops at the first non-digit; input with no digits
    // gives 0.
    EXPECT_EQ(leading_int64("  42abc"), 42);
    EXPECT_EQ(leading_int64("abc"), 0);
    EXPECT_EQ(leading_int64("-7"), -7);
    // 9223372036854775808 is 2^63, one past INT64_MAX, and it clamps to INT64_MAX instead of
    // wrapping.
    EXPECT_EQ(leading_int64("9223372036854775808"), INT64_MAX);
}

// Only an object or an array at the top level is accepted; bare numbers and strings fail, as does
// malformed text.
TEST(Json, OnlyContainersParse) {
    EXPECT_TRUE(parse_json_container(R"({"a":1})"));
    EXPECT_TRUE(parse_json_container("[1,2]"));
    EXPECT_FALSE(parse_json_container("42"));
    EXPECT_FALSE(parse_json_container("\"text\""));
    EXPECT_FALSE(parse_json_container("{broken"));
    EXPECT_EQ(json_text(Json::parse(R"({"n":3,"s":"x","o":{}})"), "n"), "3");
    EXPECT_EQ(json_text(Json::parse(R"({"n":3,"s":"x","o":{}})"), "s"), "x");
    // json_text gives text for numbers and strings but nothing for an object member, and nothing
    // when the root is not an object.
    EXPECT_FALSE(json_text(Json::parse(R"({"o":{}})"), "o"));
    EXPECT_FALSE(json_text(Json::parse("[1]"), "o"));
}

// Wraps inner in depth brackets on each side; for example, nested(2) is "[[1]]".
std::string nested(std::size_t depth, std::string_view inner = "1") {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(Json, TextFromOutsideIsBoundedInDepthAndSize) {
    struct Case {
        const char* what;
        std::string text;
        bool parses;
    };
    // Objects count as levels just as arrays do, so kMaxJsonDepth brackets around an object is one
    // level too deep. Brackets inside a string, or after an escaped quote, do not nest. The two
    // quotes take 2 bytes, so the "as large as allowed" text is exactly kMaxJsonTextBytes long and
    // "larger" is one byte over.
    const std::vector<Case> cases = {
        {"as deep as allowed", nested(kMaxJsonDepth), true},
        {"one level deeper", nested(kMaxJsonDepth + 1), false},
        {"objects count as levels too",
         std::string(kMaxJsonDepth, '[') + R"({"a":1})" + std::string(kMaxJsonDepth, ']'), false},
        {"a hundred thousand levels", nested(100000), false},
        {"unclosed levels", std::string(100000, '['), false},
        {"brackets inside texts do not nest", "[\"" + std::string(100000, '[') + "\"]", true},
        {"an escaped quote does not end a text", R"(["\"[[[[", {"k": "]]"}])", true},
        {"as large as allowed", "\"" + std::string(kMaxJsonTextBytes - 2, 'a') + "\"", true},
        {"larger", "\"" + std::string(kMaxJsonTextBytes - 1, 'a') + "\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        // On failure, error carries the reason, which is printed with the mismatch.
        const std::optional<Json> parsed = parse_json(c.text, &error);
        EXPECT_EQ(parsed.has_value(), c.parses) << error;
        if (parsed) {
            // What everything later does with a value from outside: no stack overflow.
            const Json copy = *parsed;
            // Dumping and reparsing the accepted value must give back an equal value.
            EXPECT_EQ(Json::parse(copy.dump()), *parsed);
        }
    }
    // The container-only entry point applies the same depth limit.
    EXPECT_FALSE(parse_json_container(nested(100000)));
}

TEST(Numbers, OutsideNumbersSaturateInsteadOfWrapping) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    struct DoubleCase {
        double value;
        std::int64_t as_int64;
        int as_int;
    };
    // Fractions are truncated toward zero (42.9 gives 42, -42.9 gives -42), and 9.2e18 fits in
    // int64 but clamps for int. Values beyond either end clamp to the nearer bound, and NaN maps
    // to 0.
    const std::vector<DoubleCase> doubles = {
        {42.9, 42, 42},
        {-42.9, -42, -42},
        {9.2e18, 9200000000000000000, std::numeric_limits<int>::max()},
        {9223372036854775807.0, max, std::numeric_limits<int>::max()}, // rounds to 2^63
        {-9223372036854775808.0, min, std::numeric_limits<int>::min()},
        {1e300, max, std::numeric_limits<int>::max()},
        {-1e300, min, std::numeric_limits<int>::min()},
        {INFINITY, max, std::numeric_limits<int>::max()},
        {NAN, 0, 0},
    };
    for (const DoubleCase& c : doubles) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(saturating_cast<std::int64_t>(c.value), c.as_int64);
        EXPECT_EQ(saturating_cast<int>(c.value), c.as_int);
        // The same table goes through json_integer, so numbers read from JSON follow the same
        // clamping rule.
        EXPECT_EQ(json_integer(Json(c.value)), c.as_int64);
    }
    // 5000000000 is larger than the largest int, so it clamps.
    EXPECT_EQ(saturating_cast<int>(std::int64_t{5000000000}), std::numeric_limits<int>::max());
    EXPECT_EQ(saturating_cast<std::int64_t>(std::uint64_t{18446744073709551615u}), max);
    // Each operation clamps at whichever bound it would cross, and an in-range result such as 1000
    // - 10 is exact.
    EXPECT_EQ(saturating_sub(min, 100), min);
    EXPECT_EQ(saturating_sub(max, -1), max);
    EXPECT_EQ(saturating_add(max, 10), max);
    EXPECT_EQ(saturating_add(min, -10), min);
    EXPECT_EQ(saturating_sub(1000, 10), 990);
    // checked_add reports overflow as nullopt instead of clamping.
    EXPECT_EQ(checked_add(10, max), std::nullopt);
    EXPECT_EQ(checked_add(10, 9), 19);
}

TEST(Log, ControlCharactersCannotForgeLinesOrReachTheTerminal) {
    struct Case {
        const char* what;
        std::string line;
        std::string written;
    };
    const std::vector<Case> cases = {
        {"a line break forging a line", "task a\nfake: signed in", "task a\\x0Afake: signed in"},
        {"a carriage return", "x\ry", "x\\x0Dy"},
        {"an escape sequence", "\x1B[2J\x1B]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},
        {"DEL",
         "a\x7F"
         "b",
         "a\\x7Fb"},
        {"a C1 control in UTF-8",
         "a\xC2\x9B"
         "31mb",
         "a\\u009B31mb"},
        {"bytes that are not UTF-8", "a\xFF\xC3", "a\\xFF\\xC3"},
        {"text beyond ASCII stays", "中文 ✓ é", "中文 ✓ é"},
        // Outside text spelling an escape must not read like one.
        {"a spelled-out line break", R"(task a\x0Afake: signed in)", R"(task a\\x0Afake: signed in)"},
        {"a spelled-out escape beside a real one", "a\\u009B\x1B", R"(a\\u009B\x1B)"},
        {"a lone backslash", R"(C:\tmp\)", R"(C:\\tmp\\)"},
        {"a backslash before a stray byte", "\\\xFF", R"(\\\xFF)"},
        {"a backslash beside Chinese text", R"(中文\文件)", R"(中文\\文件)"},
        // Separators that end a line for some readers, and controls that reorder what one sees.
        {"line and paragraph separators", "a\u2028fake\u2029b", R"(a\u2028fake\u2029b)"},
        {"embeddings and overrides", "\u202A\u202B\u202C\u202D\u202E", R"(\u202A\u202B\u202C\u202D\u202E)"},
        {"a right-to-left override reversing a name", "invoice\u202Egpj.exe", R"(invoice\u202Egpj.exe)"},
        {"isolates", "\u2066a\u2067b\u2068c\u2069", R"(\u2066a\u2067b\u2068c\u2069)"},
        {"neighbours stay", "\u2027\u202F\u2065\u206A", "\u2027\u202F\u2065\u206A"},
        {"Chinese text with a separator", "下载\u2028完成", R"(下载\u2028完成)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The capture collects every line written while it is alive.
        LogCapture capture;
        log_line(c.line);
        // A line break in the input must not split the output into two lines.
        ASSERT_EQ(capture.lines().size(), 1u);
        EXPECT_EQ(capture.lines().front(), c.written);
    }
}

TEST(Log, ExcerptsAreShortAndCutBetweenCharacters) {
    EXPECT_EQ(log_excerpt("short"), "short");
    // Input of exactly kLogExcerptBytes bytes comes back unchanged, with no suffix.
    EXPECT_EQ(log_excerpt(std::string(kLogExcerptBytes, 'a')), std::string(kLogExcerptBytes, 'a'));
    // Three-byte characters: the cut falls inside one, which is left out whole.
    std::string wide;
    // 300 three-byte characters make 900 bytes.
    for (int i = 0; i < 300; ++i) {
        wide += "\xE4\xB8\xAD";
    }
    const std::string excerpt = log_excerpt(wide);
    // The kept part is 510 bytes, which is 170 whole characters; after it comes an ellipsis and
    // the full input length of 900 bytes.
    EXPECT_EQ(excerpt, wide.substr(0, 510) + "… (900 bytes)");
    // Because the cut never lands inside a character, the excerpt stays valid UTF-8.
    EXPECT_TRUE(is_valid_utf8(excerpt));
}

TEST(Log, CaptureSeesLinesFromAnyThread) {
    LogCapture capture;
    // A line logged on a worker thread still reaches the capture created on the test thread.
    std::thread worker([] { logf("from worker %d", 7); });
    worker.join();
    log_line("中文 line");
    EXPECT_TRUE(capture.contains("from worker 7"));
    EXPECT_TRUE(capture.contains("中文 line"));
}

} // namespace
} // namespace vz
