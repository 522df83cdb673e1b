#include "StandInService.h"

#include "Origin.h"
#include "base/Json.h"
#include "base/Text.h"
#include "downloads/tools.h"
#include "platform/http/CurlBlockingFetcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace vz::service {
namespace {

// Status stays 0 when the fetch fails, because send copies status and headers only when a response
// arrived.
struct Reply {
    long status{0};
    http::Headers headers;
    std::string body;

    [[nodiscard]] Json json() const { return Json::parse(body, nullptr, false); }
};

class ServiceSiteTest : public ::testing::Test {
protected:
    // The header callback accepts every response, and the chunk callback appends each chunk and
    // returns true to keep reading. A failed fetch records a failure tagged with the path but
    // still returns an empty Reply, so the test goes on.
    Reply send(http::Method method, const std::string& path, std::string body = {},
               http::Headers headers = {}) {
        http::Request request;
        request.method = method;
        request.url = m_service.url(path);
        request.body = std::move(body);
        request.headers = std::move(headers);
        Reply reply;
        auto response = m_fetcher.fetch(
            request, [](const http::Response&) { return true; },
            [&](std::string_view chunk) {
                reply.body.append(chunk);
                return true;
            });
        EXPECT_TRUE(response.has_value()) << path;
        if (response) {
            reply.status = response->status;
            reply.headers = response->headers;
        }
        return reply;
    }
    Reply get(const std::string& path, http::Headers headers = {}) {
        return send(http::Method::Get, path, {}, std::move(headers));
    }
    // Sends the map as a form-encoded body with no extra headers.
    Reply post(const std::string& path, const std::map<std::string, std::string>& form) {
        return send(http::Method::Post, path, http::form_body(form));
    }

    // Declared before m_fetcher, so members are built in that order and the service exists before
    // any request.
    test::StandInService m_service;
    http::CurlBlockingFetcher m_fetcher;
};

TEST_F(ServiceSiteTest, ClientApiRepliesWithTheFieldsTheAppReads) {
    const Json splash = post("client/splash", {{"type", "ios"}, {"ver", "3.0"}}).json();
    EXPECT_EQ(splash["code"], 1);
    EXPECT_EQ(splash["data"]["pic"], m_service.url("media/splash.png"));
    EXPECT_TRUE(splash["data"]["url"].is_string());
    EXPECT_TRUE(splash["data"]["wait_sec"].is_number_integer());

    const Json time = get("client/get_time").json();
    EXPECT_EQ(time["code"], 1);
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // The service clock is checked against the local clock with 60 seconds of slack.
    EXPECT_NEAR(time["data"].get<double>(), static_cast<double>(now), 60.0);

    const Json older = post("client/check_update", {{"type", "ios"}, {"ver", "2.9"}}).json();
    EXPECT_EQ(older["code"], 1);
    EXPECT_TRUE(older["data"]["go_url"].is_string());
    EXPECT_TRUE(older["data"]["msg"].is_string());
    // Version 2.9 is older and gets update fields, while 3.0 gets code 0 with no update.
    EXPECT_EQ(post("client/check_update", {{"type", "ios"}, {"ver", "3.0"}}).json()["code"], 0);

    struct LoginCase {
        std::string token;
        int code;
        std::optional<bool> mobile_created;
    };
    // The token prefix picks the answer. tok- signs in to an existing account, new- asks the user
    // to register at reg, busy- gives code 2 and bad- gives code 0. The last two have no data to
    // check.
    for (const auto& c : std::vector<LoginCase>{
             {"tok-1", 1, true}, {"new-1", 1, false}, {"busy-1", 2, {}}, {"bad-1", 0, {}}}) {
        SCOPED_TRACE(c.token);
        const Json login =
            post("client/onekey_login",
                 {{"platform", "ios"}, {"ver", "3.0"}, {"token", c.token}, {"d", "a-0-b"}, {"p", ""}})
                .json();
        EXPECT_EQ(login["code"], c.code);
        EXPECT_TRUE(login["msg"].is_string());
        if (!c.mobile_created) {
            continue;
        }
        EXPECT_EQ(login["data"]["mobile_created"], *c.mobile_created);
        if (*c.mobile_created) {
            EXPECT_TRUE(login["data"]["user_id"].get<std::string>().starts_with("user_id=u"));
            EXPECT_EQ(login["data"]["ck_host"], "127.0.0.1");
            EXPECT_GT(login["data"]["expire_time"].get<std::int64_t>(), 0);
        } else {
            EXPECT_EQ(login["data"]["next_url"], m_service.url("reg"));
        }
    }

    // The last position is what the player reported for the same play session.
    const std::map<std::string, std::string> session{{"type", "ios"}, {"ver", "3.0"}, {"play_session", "s1"}};
    // Before any report for session s1, the position reads 0.
    EXPECT_EQ(post("client/get_watch_time", session).json()["data"]["time"], 0);
    auto report = session;
    report["t"] = "754";
    EXPECT_EQ(post("client/log_watch_time", report).json()["code"], 1);
    // t is removed so that log_vl receives only the length field l.
    report.erase("t");
    report["l"] = "599";
    EXPECT_EQ(post("client/log_vl", report).json()["code"], 1);
    EXPECT_EQ(post("client/get_watch_time", session).json()["data"]["time"], 754);
    // The length is read from the site's client API state directly, not over HTTP.
    EXPECT_EQ(m_service.site().client_api().video_length("s1"), 599);
}

TEST_F(ServiceSiteTest, RecordsRequestsAndReadsThemBackOverTheDebugEndpoint) {
    // The body is encoded by hand so the recorded raw body can be compared byte for byte, while
    // the form field shows %20 decoded to a space.
    const std::string body = "play_session=s%202&t=12&type=ios&ver=3.0";
    send(http::Method::Post, "client/log_watch_time", body, {{"Cookie", "user_id=u1"}});
    get("my_page");

    const Json record = get("debug/requests?path=/client/log_watch_time").json();
    // The path filter leaves only the log_watch_time request, even though my_page was also
    // fetched.
    ASSERT_EQ(record["requests"].size(), 1u);
    const Json& entry = record["requests"][0];
    EXPECT_EQ(entry["method"], "POST");
    EXPECT_EQ(entry["body"], body);
    EXPECT_EQ(entry["form"], Json::parse(R"({"play_session":"s 2","t":"12","type":"ios","ver":"3.0"})"));
    // Recorded header names are lowercase.
    EXPECT_EQ(entry["headers"]["cookie"], "user_id=u1");
    EXPECT_TRUE(entry["headers"].contains("user-agent"));

    // Without a filter, both requests appear.
    EXPECT_EQ(get("debug/requests").json()["requests"].size(), 2u);
    EXPECT_EQ(post("debug/clear", {}).status, 200);
    EXPECT_TRUE(get("debug/requests").json()["requests"].empty());
}

TEST_F(ServiceSiteTest, CannedReplyStandsInForAnEndpointUntilCleared) {
    // A canned reply replaces the endpoint's answer entirely, including a status and a body that
    // is not JSON.
    ASSERT_EQ(
        post("debug/reply", {{"path", "/client/splash"}, {"status", "503"}, {"body", "not json"}}).status,
        200);
    const Reply canned = post("client/splash", {{"type", "ios"}, {"ver", "3.0"}});
    EXPECT_EQ(canned.status, 503);
    EXPECT_EQ(canned.body, "not json");

    // Posting only the path removes the canned reply, so the real splash answer returns.
    ASSERT_EQ(post("debug/reply", {{"path", "/client/splash"}}).status, 200);
    EXPECT_EQ(post("client/splash", {{"type", "ios"}, {"ver", "3.0"}}).json()["code"], 1);
    // A /media/ path is refused with 400.
    EXPECT_EQ(post("debug/reply", {{"path", "/media/x"}, {"body", "{}"}}).status, 400);
}

TEST_F(ServiceSiteTest, CarrierGatewayHandsOutOneTimeTokensThatPickTheSignInAnswer) {
    struct Case {
        const char* kind;
        int code;
        bool mobile_created;
    };
    for (const Case& c : {Case{"ok", 1, true}, Case{"new", 1, false}, Case{"busy", 2, false}, Case{"bad", 0, false}}) {
        SCOPED_TRACE(c.kind);
        // Each kind sets which answer the next tokens will produce.
        ASSERT_EQ(post("debug/carrier", {{"kind", c.kind}}).status, 200);
        const Json first = get("carrier/token").json();
        const Json second = get("carrier/token").json();
        ASSERT_TRUE(first["token"].is_string());
        EXPECT_TRUE(first["token"].get<std::string>().starts_with(std::string(c.kind) + "-"));
        // Each call hands out a fresh token, so two calls in a row differ.
        EXPECT_NE(first["token"], second["token"]);
        EXPECT_EQ(first["number"], "138****0000");
        // The token from the gateway gets the same code as the matching prefix in the client API
        // test.
        const Json answer =
            post("client/onekey_login", {{"platform", "ios"}, {"ver", "3.0"}, {"token", first["token"]}}).json();
        EXPECT_EQ(answer["code"], c.code);
        if (c.code == 1) {
            EXPECT_EQ(answer["data"]["mobile_created"], c.mobile_created);
        }
    }
    EXPECT_EQ(post("debug/carrier", {{"kind", ""}}).status, 400);
    // The token endpoint accepts only GET.
    EXPECT_EQ(post("carrier/token", {}).status, 405);
}

TEST_F(ServiceSiteTest, HomePageRecordsDecodeToFilesTheServiceServes) {
    const std::string page = get("").body;
    const std::size_t start = page.find("var files = ");
    ASSERT_NE(start, std::string::npos);
    const std::size_t end = page.find(";\n", start);
    // The offset 12 is the length of "var files = ", so the substring is just the JSON array up to
    // the ";\n" that ends the statement.
    const Json files = Json::parse(page.substr(start + 12, end - start - 12));
    ASSERT_EQ(files.size(), 4u);

    std::map<std::string, std::vector<std::string>> records;
    for (const auto& file : files) {
        // Each record is a hex string that decodes to text with fields separated by "||".
        const auto text = tools::stringFromHexString(file["record"].get<std::string>());
        ASSERT_TRUE(text.has_value());
        records[file["kind"]] = split(*text, "||");
    }
    // Strips the base URL so that send can rebuild the full URL from the rest.
    const auto relative = [&](const std::string& url) {
        return url.substr(m_service.base_url().size());
    };

    const auto& single = records["file"];
    ASSERT_EQ(single.size(), 4u);
    // Fields 1, 2 and 3 are size, URL and cookie, and the served body must be exactly that size.
    EXPECT_EQ(get(relative(single[2]), {{"Cookie", single[3]}}).body.size(), std::stoul(single[1]));

    const auto& parts = records["parts"];
    ASSERT_EQ(parts.size(), 4u);
    // sizes holds the total first and then one size per URL. For example, two URLs give
    // "300,100,200", where part i is checked against sizes[i+1] and the parts sum to sizes[0].
    const auto sizes = split(parts[1], ",");
    const auto urls = split(parts[2], ",");
    const auto cookies = split(parts[3], ",");
    ASSERT_EQ(sizes.size(), urls.size() + 1);
    ASSERT_EQ(cookies.size(), urls.size());
    std::size_t total = 0;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        const Reply part = get(relative(urls[i]), {{"Cookie", cookies[i]}});
        EXPECT_EQ(part.status, 200);
        EXPECT_EQ(part.body.size(), std::stoul(sizes[i + 1]));
        total += part.body.size();
        // The same part URL fetched without its cookie is refused with 403.
        EXPECT_EQ(get(relative(urls[i])).status, 403) << "a part without its cookie";
    }
    EXPECT_EQ(total, std::stoul(sizes[0]));

    const auto& stream = records["stream"];
    ASSERT_EQ(stream.size(), 6u);
    // The sixth field is the play session the client API uses for watch positions.
    EXPECT_EQ(stream[5], DemoFiles::kPlaySession);

    // The plain file again, under a title that names no type.
    const auto& untyped = records["untyped"];
    ASSERT_EQ(untyped.size(), 4u);
    // Field 0 is the title, which must contain no dot.
    EXPECT_EQ(untyped[0].find('.'), std::string::npos);
    EXPECT_EQ(get(relative(untyped[2]), {{"Cookie", untyped[3]}}).body.size(), std::stoul(untyped[1]));

    // The demo video was made at build time: a real H.264 and AAC file.
    std::string codecs;
    // ffprobe prints one codec name per stream on its own line, so the expected text lists the
    // video stream, then the audio stream.
    ASSERT_EQ(test::run_command("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" +
                                    ServiceSite::default_generated_media_dir() + "/sample.mp4'",
                                &codecs),
              0);
    EXPECT_EQ(codecs, "h264\naac\n");
}

TEST_F(ServiceSiteTest, ServesEveryPageAndSignsInOnTheWeb) {
    for (const char* path :
         {"", "download_home", "my_page", "login_tip", "login", "reg", "xy", "login_success", "vip"}) {
        SCOPED_TRACE(path);
        const Reply page = get(path);
        EXPECT_EQ(page.status, 200);
        // A page must leave no "{{" template marker behind and must contain an html element.
        EXPECT_EQ(page.body.find("{{"), std::string::npos);
        EXPECT_NE(page.body.find("<html"), std::string::npos);
    }
    EXPECT_EQ(get("static/bridge.js").status, 200);
    // An encoded ../ under static/ is answered with 404, the same as a missing file.
    EXPECT_EQ(get("static/..%2FServiceSite.cpp").status, 404);
    EXPECT_EQ(get("nothing_here").status, 404);

    // The sign-in answer itself, without following its redirect.
    const auto sign_in = [&](const std::string& form) {
        // curl posts the form with -d, discards the body through -o /dev/null and prints the
        // response headers to stdout with -D -. Since -L is not given, the 302 itself is seen.
        std::string head;
        EXPECT_EQ(
            test::run_command("curl -s -o /dev/null -D - -d '" + form + "' " + m_service.url("login"), &head),
            0);
        return head;
    };
    const std::string signed_in = sign_in("phone=13800000000&password=secret");
    EXPECT_NE(signed_in.find("302"), std::string::npos) << signed_in;
    EXPECT_NE(signed_in.find("Location: " + m_service.url("login_success")), std::string::npos) << signed_in;
    EXPECT_NE(signed_in.find("Set-Cookie: user_id=u"), std::string::npos) << signed_in;

    // An empty password redirects to login?error=1 and sets no cookie.
    const std::string refused = sign_in("phone=13800000000&password=");
    EXPECT_NE(refused.find("Location: " + m_service.url("login?error=1")), std::string::npos) << refused;
    EXPECT_EQ(refused.find("Set-Cookie"), std::string::npos) << refused;
}

} // namespace
} // namespace vz::service
