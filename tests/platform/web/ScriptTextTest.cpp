#include "platform/web/ScriptText.h"

#include "base/Json.h"
#include "base/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vz::web {
namespace {

struct LiteralCase {
    std::string text;
    std::string literal;
};

TEST(JsStringLiteral, EscapesWhatCouldEndTheLiteralOrTheLine) {
    const std::vector<LiteralCase> cases{
        {"", R"("")"},
        {"plain name.mp4", R"("plain name.mp4")"},
        {R"(a"b)", R"("a\"b")"},
        {"it's", R"("it's")"},
        {R"(back\slash)", R"("back\\slash")"},
        {"line\nbreak\r\ttab", R"("line\nbreak\r\ttab")"},
        {std::string("nul\0x", 5), R"("nul\u0000x")"},
        {"\x01\x1f\x7f", R"("\u0001\u001f\u007f")"},
        {"\xE2\x80\xA8|\xE2\x80\xA9", R"("\u2028|\u2029")"},
        {"中文.mp4", "\"中文.mp4\""},
        {"\");alert(1);(\"", R"("\");alert(1);(\"")"},
        {"</script>", R"("</script>")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(js_string_literal(c.text), c.literal);
        // A JSON reader sees the same text again.
        EXPECT_EQ(Json::parse(c.literal).get<std::string>(), c.text);
    }
}

TEST(JsStringLiteral, ReplacesBytesThatAreNotUtf8) {
    const std::vector<LiteralCase> cases{
        {"a\xff"
         "b",
         "\"a\xEF\xBF\xBD"
         "b\""},
        {"\xC3", "\"\xEF\xBF\xBD\""},                                 // cut short
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                 // overlong "/"
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""}, // a surrogate
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},                 // an emoji stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(js_string_literal(c.text), c.literal);
    }
}

TEST(TabSwitchScript, TakesOnlyLettersDigitsUnderscoreAndDash) {
    for (const char* name : {"done", "downloading", "tab_2", "A-b_9"}) {
        EXPECT_TRUE(is_valid_tab_name(name)) << name;
    }
    EXPECT_EQ(tab_switch_script("done"), "$(\".tab_done\").trigger('click')");

    LogCapture log;
    for (const char* name : {"", "a b", "x\").trigger('click');alert(1);$(\".y", "a.b", "名字", "a\n"}) {
        EXPECT_FALSE(is_valid_tab_name(name)) << name;
        EXPECT_EQ(tab_switch_script(name), std::nullopt) << name;
    }
    EXPECT_EQ(log.count("tab switch ignored"), 6u);
}

} // namespace
} // namespace vz::web
