/*
 * Tests my page as the user and its web page drive it, on the shell fixture's manual loop. Clicks,
 * bridge messages and scanned texts go in through the scripted web view or the page's own calls,
 * and the loop is settled before checks. Results are read back from the toasts on the shell's
 * view, the cookie store, the web view's run scripts and the page pushed on top. A pushed page is
 * closed after each check, so the next case starts from the shell again.
 */
#include "ShellFixture.h"

#include "base/AppFolders.h"
#include "base/Log.h"
#include "downloads/tools.h"
#include "platform/ui/Overlay.h"
#include "platform/ui/UiContext.h"
#include "platform/ui/Button.h"
#include "platform/web/ScriptText.h"
#include "shell/scanViewController.h"

#include <filesystem>

namespace vz {
namespace {

namespace fs = std::filesystem;

// Adds my page's own inputs and outputs to the fixture's helpers.
class myPageViewControllerTest : public test::ShellFixture {
protected:
    // Sends one bridge message as the page's script would, an action name with its data, then
    // settles so any toast or push it starts has happened.
    void post(const std::string& action, Json data = "") {
        my_web().post_message("action", Json{{"action", action}, {"data", std::move(data)}});
        settle();
    }

    // The texts of the shell's toasts, bottom to top.
    std::vector<std::string> toasts() {
        std::vector<std::string> texts;
        for (const Overlay* overlay : Overlay::overlays_on(shell().view())) {
            texts.push_back(overlay->text());
        }
        return texts;
    }

    // Whatever the pushed web page opens, then closes it.
    std::string take_pushed() {
        // Besides the URL, checks who receives the pushed page's reports before the page is
        // closed.
        return ShellFixture::take_pushed([this](webViewController& page) {
            // Sign-in opens through the shell; everything else reports back to my page.
            webDelegate* presenter = page.url() == std::string(test::kHost) + "login"
                                         ? static_cast<webDelegate*>(&shell())
                                         : static_cast<webDelegate*>(&my_page());
            EXPECT_EQ(page.delegate().lock().get(), presenter);
        });
    }
};

TEST_F(myPageViewControllerTest, NavigationAwayFromTheHomePageIsActedOnNatively) {
    const std::string host = test::kHost;
    using web::NavigationPolicy;
    // splash is whether the splash is still up at the click, policy the web view's decision,
    // pushed the URL then on top (empty for none), and signs_out whether the cookies end up
    // emptied.
    struct Row {
        std::string url;
        bool splash;
        NavigationPolicy policy;
        std::string pushed;
        bool signs_out;
    };
    const std::vector<Row> rows{
        {host + "logout", true, NavigationPolicy::Allow, "", false},
        {host + "xy", true, NavigationPolicy::Allow, "", false},
        {host + "my_page", false, NavigationPolicy::Allow, "", false},
        {host + "my_page?tab=1", false, NavigationPolicy::Cancel, host + "my_page?tab=1", false},
        {host + "logout", false, NavigationPolicy::Cancel, "", true},
        {host + "login", false, NavigationPolicy::Cancel, host + "login", false},
        {host + "onekey_login", false, NavigationPolicy::Cancel, host + "login", false},
        {host + "xlogin", false, NavigationPolicy::Cancel, host + "xlogin", false},
        {host + "a%20b", false, NavigationPolicy::Cancel, host + "a b", false},
        {"http://other.invalid/page", false, NavigationPolicy::Cancel, "http://other.invalid/page", false},
    };
    launch();
    finish_transition();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        // The splash closes once, at the first row that needs it gone; rows with it up must come
        // first. While it is up, even logout is allowed through with nothing pushed and no
        // sign-out.
        if (!row.splash && globals().is_splash != 0) {
            close_splash();
        }
        // The sign-in cookie is put back each row, so an empty store can only come from this row's
        // click.
        m_pool->cookie_store().insert({"user_id", "u1", "127.0.0.1", "/", std::nullopt, false, false});
        EXPECT_EQ(my_web().click(row.url), row.policy);
        // The page keeps the percent-decoded address, so "a%20b" is kept and pushed as "a b".
        EXPECT_EQ(my_page().jump_url(), row.url == host + "a%20b" ? host + "a b" : row.url);
        settle();
        EXPECT_EQ(m_pool->cookie_store().cookies().empty(), row.signs_out);
        EXPECT_EQ(take_pushed(), row.pushed);
    }
}

TEST_F(myPageViewControllerTest, ConfigurationWaitsForTheLoadAndArrivesAsSent) {
    launch();
    settle();
    // Only the last value given before the load is sent: "first" is replaced and never runs.
    my_page().update_config("first");
    my_page().update_config("it's \"quoted\"\xE2\x80\xA8");
    EXPECT_TRUE(my_web().scripts().empty());
    my_web().finish_load();
    const std::string expected =
        "my_page.update_config(" + web::js_string_literal("it's \"quoted\"\xE2\x80\xA8") + ")";
    // The quotes and the U+2028 separator arrive escaped inside one script string literal.
    EXPECT_EQ(my_web().scripts(), std::vector<std::string>{expected});
    // Any later finished navigation finds nothing held.
    my_web().finish_load();
    EXPECT_EQ(my_web().scripts().size(), 1u);

    // Empty data is held but never sent; after the load, data goes at once.
    my_page().load_home();
    // After load_home, an empty value is held, yet the finished load runs no script, so the count
    // stays at one.
    my_page().update_config("");
    settle();
    my_web().finish_load();
    EXPECT_EQ(my_web().scripts().size(), 1u);
    my_page().update_config("now");
    EXPECT_EQ(my_web().scripts().back(), "my_page.update_config(\"now\")");

    // A load that fails after it started marks the page until a load goes through.
    my_web().fail_load(-1001);
    EXPECT_TRUE(my_page().first_load_failed());
    my_web().finish_load();
    EXPECT_FALSE(my_page().first_load_failed());
}

TEST_F(myPageViewControllerTest, CleaningEmptiesOnlyTheAppsTemporaryFolder) {
    launch();
    close_splash();
    const fs::path temporary = AppFolders::current().temporary;
    const fs::path outside = fs::path(AppFolders::current().library) / "outside";
    fs::create_directories(outside / "folder");
    test::write_file((outside / "kept.txt").string(), "keep me");
    test::write_file((outside / "folder" / "also.txt").string(), "keep me too");

    post("clean_temp");
    EXPECT_EQ(toasts(), std::vector<std::string>{"成功清理0B的缓存"});
    // Time passes beyond the toast's display and its animation, so the next check sees only the
    // next toast.
    m_ui.advance(Overlay::kToastMs + Overlay::kAnimationMs);

    fs::create_directories(temporary / "sub" / "deeper");
    test::write_file((temporary / "movie.mp4").string(), std::string(100, 'a'));
    test::write_file((temporary / "sub" / "part.bin").string(), std::string(2000, 'b'));
    test::write_file((temporary / "sub" / "deeper" / "c").string(), "ccccc");
    // The links point outside the temporary folder; cleaning removes the links and leaves their
    // targets.
    fs::create_symlink(outside / "kept.txt", temporary / "file-link");
    fs::create_directory_symlink(outside / "folder", temporary / "folder-link");

    post("clean_temp");
    // Only the regular files in the temporary folder are counted: 100 + 2000 + 5 = 2105 bytes. The
    // linked files' contents outside are not.
    EXPECT_EQ(toasts(), std::vector<std::string>{"成功清理" + tools::b_size(2105) + "的缓存"});
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(temporary)) {
        left.push_back(fs::relative(entry.path(), temporary).string() + (entry.is_directory() ? "/" : ""));
    }
    std::sort(left.begin(), left.end());
    // Folders stay; every file and link under them is gone.
    EXPECT_EQ(left, (std::vector<std::string>{"sub/", "sub/deeper/"}));
    EXPECT_EQ(test::read_file((outside / "kept.txt").string()), "keep me");
    EXPECT_EQ(test::read_file((outside / "folder" / "also.txt").string()), "keep me too");
}

TEST_F(myPageViewControllerTest, OnlyAScannedWebAddressOpens) {
    launch();
    close_splash();
    struct Case {
        std::string text;
        bool opens;
    };
    // Only an http or https address with a host and no spaces opens, whatever the case of its
    // scheme.
    const std::vector<Case> cases{
        {"https://127.0.0.1:9/scan?code=1", true},
        {"HTTP://127.0.0.1:9/a", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"about:blank", false},
        {"http:/127.0.0.1/a", false},
        {"http://", false},
        {"http:///etc/passwd", false},
        {"http://127.0.0.1:9/a b", false},
        {"magnet:?xt=urn:btih:c9e15763f722f23e98a29decdfae341b98d53056", false},
        {"", false},
    };
    const std::vector<std::string> told{"二维码不是网址"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log;
        // Called directly, as the scanner calls its delegate.
        my_page().onResult(c.text);
        // Anything else is refused, and the user hears why.
        EXPECT_EQ(toasts(), c.opens ? std::vector<std::string>{} : told);
        EXPECT_EQ(take_pushed(), c.opens ? c.text : "");
        EXPECT_EQ(log.contains("scanned text is no web address"), !c.opens);
        // Lets this case's toast expire, since the next case expects its own toasts and no others.
        m_ui.advance(2000);
        settle();
    }

    // The scan control opens the scanner with this page as its delegate; a scanned address comes
    // back through the same check.
    my_page().scan_button()->send_actions(ControlEvent::TouchUpInside);
    finish_transition();
    auto* scanner = dynamic_cast<scanViewController*>(root().top_screen());
    ASSERT_NE(scanner, nullptr);
    EXPECT_EQ(scanner->delegate().get(), static_cast<scanDelegate*>(&my_page()));
    // A refused address still closes the scanner, back to the shell, with the same toast.
    scanner->onResult("file:///etc/passwd");
    finish_transition();
    EXPECT_EQ(root().top_screen(), &shell());
    EXPECT_EQ(toasts(), told);
    EXPECT_EQ(take_pushed(), "");
    my_page().scan_button()->send_actions(ControlEvent::TouchUpInside);
    finish_transition();
    scanner = dynamic_cast<scanViewController*>(root().top_screen());
    ASSERT_NE(scanner, nullptr);
    scanner->onResult("https://127.0.0.1:9/scan?code=2");
    settle();
    EXPECT_EQ(take_pushed(), "https://127.0.0.1:9/scan?code=2");
}

} // namespace
} // namespace vz
