/*
 * Checks the HTTP helpers: percent escaping, form bodies built from key-value pairs,
 * case-insensitive header lookup, and the default User-Agent and Accept-Language headers.
 * Accept-Language depends on locale environment variables, which ScopedEnvironment sets for each
 * case and puts back when the case's scope ends.
 */
#include "platform/http/HttpClient.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <regex>

namespace vz::http {
namespace {

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
public:
    void set(const char* name, const char* value) {
        // Only the first set of a name records its old value, so setting the same name twice in
        // one scope still restores the value from before the scope, not the one in between.
        if (!m_saved.contains(name)) {
            const char* old = std::getenv(name);
            // nullopt marks a variable that was absent, so the destructor unsets it rather than
            // setting it to an empty string.
            m_saved[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        }
        // A null value unsets the variable; the Accept-Language cases use this to clear LC_ALL and
        // LC_MESSAGES, so only LANGUAGE and LANG vary between cases.
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : m_saved) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

TEST(HttpClientTest, PercentEscapesAllButUnreservedAndSlashQuestionMark) {
    // Letters, digits, the four unreserved marks, slash and question mark all pass through
    // unchanged.
    EXPECT_EQ(percent_escape("aZ09-._~/?"), "aZ09-._~/?");
    EXPECT_EQ(percent_escape("a b&c=d+e"), "a%20b%26c%3Dd%2Be");
    EXPECT_EQ(percent_escape("下载"), "%E4%B8%8B%E8%BD%BD");
    // Each byte is escaped on its own with uppercase hex, including a NUL that a C string would
    // cut off, hence the explicit length of 2.
    EXPECT_EQ(percent_escape(std::string_view("\0\xff", 2)), "%00%FF");
}

TEST(HttpClientTest, FormBodyOrdersKeysAndEscapesBothSides) {
    // Keys come out in alphabetical order, not in the order given, and both key and value are
    // escaped; an empty map gives an empty body.
    EXPECT_EQ(form_body({{"ver", "3.0"}, {"type", "ios"}, {"a key", "x&y"}}),
              "a%20key=x%26y&type=ios&ver=3.0");
    EXPECT_EQ(form_body({}), "");
}

TEST(HttpClientTest, FindsHeadersWithoutRegardToCase) {
    // Both entries match the lookup case-insensitively, and the expectation is the first entry's
    // value.
    const Headers headers{{"Content-Range", "bytes 0-1/2"}, {"content-range", "later"}};
    EXPECT_EQ(find_header(headers, "CONTENT-RANGE"), "bytes 0-1/2");
    EXPECT_EQ(find_header(headers, "Range"), std::nullopt);
}

TEST(HttpClientTest, UserAgentNamesExecutableVersionMachineAndScale) {
    const auto agent = find_header(default_headers(), "User-Agent");
    ASSERT_TRUE(agent);
    // The expected shape is a token with no slash or space, then /3.0, then three
    // semicolon-separated fields: a machine name, iOS with a version, and Scale/1.00.
    EXPECT_TRUE(std::regex_match(*agent, std::regex(R"([^/ ]+/3\.0 \([^;]+; iOS [^;]+; Scale/1\.00\))")))
        << *agent;
}

TEST(HttpClientTest, AcceptLanguageFollowsPreferredLanguages) {
    struct Case {
        const char* language;
        const char* lang;
        const char* expected;
    };
    // LANGUAGE's colon list is used in order, with underscores turned into hyphens and q falling
    // by 0.1 from 1, keeping six entries (a to f of eight). With LANGUAGE unset, LANG's part
    // before the dot is used. A C locale gives en even when LANGUAGE is set.
    const std::vector<Case> cases{
        {nullptr, "zh_CN.UTF-8", "zh-CN;q=1"},
        {"fr_FR:de:en", "fr_FR.UTF-8", "fr-FR;q=1, de;q=0.9, en;q=0.8"},
        {"a:b:c:d:e:f:g:h", "en_US.UTF-8", "a;q=1, b;q=0.9, c;q=0.8, d;q=0.7, e;q=0.6, f;q=0.5"},
        {nullptr, "C", "en;q=1"},
        {"de", "C", "en;q=1"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.expected);
        ScopedEnvironment environment;
        environment.set("LC_ALL", nullptr);
        environment.set("LC_MESSAGES", nullptr);
        environment.set("LANGUAGE", entry.language);
        environment.set("LANG", entry.lang);
        EXPECT_EQ(find_header(default_headers(), "Accept-Language"), entry.expected);
    }
}

} // namespace
} // namespace vz::http
