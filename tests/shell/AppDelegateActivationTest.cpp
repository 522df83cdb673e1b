/*
 * Drives the app shell through repeated resign/become-active cycles on a manual loop and checks
 * what the delegate does on each activation. It scans the pasteboard for a magnet link or a hex
 * hash and offers it in an alert, and it remembers what it has already examined by the
 * pasteboard's change count and the last text. It also reloads pages whose first load failed, and
 * it passes opened links to the main page only when the shell is on top. ready() relaunches into a
 * known state with tab 2 selected. copy_and_return and leave_and_return run an activation and
 * settle the loop. choose() taps an alert action and completes the dismissal, so each test can
 * then read alert(), the delegate's counters and main_page().prepare_url().
 */
#include "ShellFixture.h"

#include "base/Log.h"
#include "platform/ui/AlertScreen.h"
#include "shell/SecondViewController.h"

namespace vz {
namespace {

// Forty hex digits; the cases build full links from it, and 32-digit runs from its first 32
// characters.
const std::string kHash = "c9e15763f722f23e98a29decdfae341b98d53056";

// The app launched, on the manual loop, its splash closed and the main page's home not loaded
// yet, so that a link handed to the main page waits in prepare_url.
class AppDelegateActivationTest : public test::ShellFixture {
protected:
    // Dropping m_app before launch gives each loop case a fresh app instead of whatever the
    // previous case left behind.
    void ready() {
        m_app.reset();
        launch();
        close_splash();
        // Away from the main page, so that selecting it shows.
        shell().set_selected_index(2);
        settle();
    }

    // The user copies text elsewhere and comes back to the app.
    void copy_and_return(std::optional<std::string> text) {
        // The copy lands between resign and become-active, as a copy made in another app would, so
        // the change count has moved by the time the app is active again.
        m_app->lifecycle.resign_active();
        m_app->pasteboard.copy(std::move(text));
        m_app->lifecycle.become_active();
        // The pasteboard answer arrives later, so the loop must be settled before the alert or the
        // delegate's counters are checked.
        settle();
    }
    void leave_and_return() {
        m_app->lifecycle.resign_active();
        m_app->lifecycle.become_active();
        settle();
    }

    // Null when nothing is presented over the root or when what is presented is not an
    // AlertScreen.
    AlertScreen* alert() { return dynamic_cast<AlertScreen*>(root().presented_screen()); }
    // Chooses an action of the alert on screen; false when there is none.
    bool choose(std::size_t action) {
        AlertScreen* shown = alert();
        if (!shown) {
            return false;
        }
        shown->choose(action);
        // Completes the dismissal transition, so the alert is no longer presented when the caller
        // next checks alert().
        finish_transition();
        return true;
    }
};

TEST_F(AppDelegateActivationTest, CopiedTextOffersItsFirstMagnetLink) {
    const std::string prefix = "magnet:?xt=urn:btih:";
    const std::string hex32 = kHash.substr(0, 32);
    struct Case {
        const char* name;
        std::optional<std::string> text;
        std::optional<std::string> offered;
    };
    // Read as rules: a prefixed 40- or 32-digit hex hash is offered with its prefix and without
    // trailing parameters. A bare hex run of 32 or more digits is offered alone, cut to 40 (kHash
    // plus ten digits gives kHash). Thirty-one digits or a base-32 hash give nothing. With dn
    // before xt, only the hash is offered. Of two links, the first wins.
    const std::vector<Case> cases{
        {"link with more parameters", prefix + kHash + "&dn=film&tr=udp://t", prefix + kHash},
        {"upper-case prefix and hash", "MAGNET:?XT=URN:BTIH:C9E15763F722F23E98A29DECDFAE341B98D53056",
         "MAGNET:?XT=URN:BTIH:C9E15763F722F23E98A29DECDFAE341B98D53056"},
        {"base-32 hash", prefix + "MFRGGZDFMZTWQ2LKNNWG23TPOBYXE43U", std::nullopt},
        {"base-32 hash and a hex run elsewhere", prefix + "MFRGGZDFMZTWQ2LKNNWG23TPOBYXE43U " + hex32, hex32},
        {"bare 32 digits", "see " + hex32 + " here", hex32},
        {"31 digits", hex32.substr(1), std::nullopt},
        {"longer run", kHash + "0123456789", kHash},
        {"32-digit hash after the prefix", prefix + hex32 + "zz", prefix + hex32},
        {"display name first", "magnet:?dn=film&xt=urn:btih:" + kHash, kHash},
        {"two links", prefix + kHash + "\n" + prefix + std::string(40, 'a'), prefix + kHash},
        {"plain text", "hello", std::nullopt},
        {"no text", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ready();
        LogCapture log;
        copy_and_return(c.text);
        // ASSERT stops the case here, so the alert's fields below are never read through a null
        // pointer.
        ASSERT_EQ(alert() != nullptr, c.offered.has_value());
        // The delegate takes the pasteboard's change count even when nothing is offered, so the
        // same copy is not examined again on the next activation.
        EXPECT_EQ(m_app->delegate().change_count(), m_app->pasteboard.change_count());
        if (!c.offered) {
            EXPECT_FALSE(log.contains("匹配到的链接"));
            continue;
        }
        EXPECT_EQ(alert()->title(), "提示");
        EXPECT_EQ(alert()->message(), "检测到您复制了磁力链接，是否打开？");
        ASSERT_EQ(alert()->actions().size(), 2u);
        EXPECT_EQ(alert()->actions()[0].title, "确定");
        EXPECT_EQ(alert()->actions()[1].title, "取消");
        EXPECT_EQ(alert()->actions()[1].style, AlertActionStyle::Cancel);
        // Action 0 selects tab 0 and hands the match to the main page; its home has not loaded, so
        // the match stays in prepare_url.
        ASSERT_TRUE(choose(0));
        EXPECT_EQ(shell().selected_index(), 0u);
        EXPECT_EQ(main_page().prepare_url(), c.offered);
    }
}

TEST_F(AppDelegateActivationTest, EachCopyIsExaminedOnceAndTheSameTextIsNeverOfferedTwiceInARow) {
    const std::string link = "magnet:?xt=urn:btih:" + kHash;
    const std::string other = std::string(32, 'b');
    ready();
    // Cancelled: the text counts as offered.
    copy_and_return(link);
    // Action 1 cancels, and nothing reaches the main page.
    ASSERT_TRUE(choose(1));
    EXPECT_EQ(main_page().prepare_url(), std::nullopt);
    // No new copy has been made, so the unchanged change count means nothing is read.
    leave_and_return();
    EXPECT_EQ(alert(), nullptr);
    // A fresh copy moves the change count, but its text equals the last one offered, so it is not
    // offered again.
    copy_and_return(link);
    EXPECT_EQ(alert(), nullptr);
    // Other text in between makes it new again.
    copy_and_return(other);
    ASSERT_TRUE(choose(1));
    // Offered again, because the last offered text is now the run of b's.
    copy_and_return(link);
    ASSERT_TRUE(choose(0));
    EXPECT_EQ(main_page().prepare_url(), link);

    // A copy made while the splash page is on top waits for the shell.
    m_app.reset();
    launch();
    ASSERT_NE(splash(), nullptr);
    // With the splash on top, the delegate keeps its change count at 0. The copy therefore still
    // counts as unseen once the splash closes, and the next activation offers it.
    copy_and_return(link);
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(m_app->delegate().change_count(), 0);
    close_splash();
    leave_and_return();
    EXPECT_NE(alert(), nullptr);
    EXPECT_EQ(m_app->delegate().paste_url(), link);
}

// A read that gives up must not count as having seen the copy; otherwise leave_and_return would
// find nothing new to read.
TEST_F(AppDelegateActivationTest, ACopyWhoseReadGaveUpIsLookedAtAgainAtTheNextActivation) {
    const std::string link = "magnet:?xt=urn:btih:" + kHash;
    ready();
    // The copying app stalls: the read gives up without having seen the text.
    m_app->pasteboard.give_up_next_read();
    copy_and_return(link);
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(m_app->delegate().prev_paste_text(), std::nullopt);

    // Nothing has been copied since; the copy is read again, and this time it comes.
    leave_and_return();
    ASSERT_NE(alert(), nullptr);
    ASSERT_TRUE(choose(0));
    EXPECT_EQ(main_page().prepare_url(), link);
}

TEST_F(AppDelegateActivationTest, PagesWhoseLoadFailedReloadOnEveryActivation) {
    ready();
    // A provisional failure marks the main page's first load as failed, and from then on every
    // activation reloads it.
    main_web().fail_provisional_load(-1004, "Could not connect to server");
    settle();
    ASSERT_TRUE(main_page().first_load_failed());
    for (int activation = 1; activation <= 2; ++activation) {
        SCOPED_TRACE(activation);
        // Each activation must add exactly one main-page load and none to my page, so the reload
        // repeats instead of being tried once.
        const std::size_t main_loads = main_web().loads().size();
        const std::size_t my_loads = my_web().loads().size();
        leave_and_return();
        EXPECT_EQ(main_web().loads().size(), main_loads + 1);
        EXPECT_EQ(my_web().loads().size(), my_loads);
    }
}

TEST_F(AppDelegateActivationTest, MyPageReloadsOnActivationOnlyUntilALoadGoesThrough) {
    struct Case {
        const char* name;
        bool started;
        int reloads;
    };
    // A load that fails before it starts does not count.
    for (const Case& c : {Case{"failed after it started", true, 1}, Case{"failed to start", false, 0}}) {
        SCOPED_TRACE(c.name);
        ready();
        // my page's first load must still be in flight, so that fail_load or fail_provisional_load
        // below acts on it.
        ASSERT_TRUE(my_web().pending_url());
        if (c.started) {
            my_web().fail_load(-1004, "Could not connect to server");
        } else {
            my_web().fail_provisional_load(-1004, "Could not connect to server");
        }
        settle();
        std::size_t loads = my_web().loads().size();
        leave_and_return();
        // Only a load that had started and then failed earns a reload on activation.
        EXPECT_EQ(my_web().loads().size(), loads + static_cast<std::size_t>(c.reloads));
        if (c.reloads == 0) {
            continue;
        }
        // The retry goes through; later activations leave the page alone.
        my_web().finish_load();
        settle();
        EXPECT_FALSE(my_page().first_load_failed());
        loads = my_web().loads().size();
        // Two activations after the successful retry; both must leave the load count where it was.
        leave_and_return();
        leave_and_return();
        EXPECT_EQ(my_web().loads().size(), loads);
    }
}

TEST_F(AppDelegateActivationTest, ACopyReadWhileAnotherScreenCoversTheShellIsOfferedOnceTheShellIsBack) {
    const std::string link = "magnet:?xt=urn:btih:" + kHash;
    struct Case {
        const char* name;
        // Covers the shell while the pasteboard's answer is on its way; returns what uncovers it.
        std::function<std::function<void()>()> cover;
    };
    const std::vector<Case> cases{
        {"pushed page",
         [this]() -> std::function<void()> {
             // Pushes a web page over the shell. The returned closure completes the push, calls
             // finish(false) on the pushed page and completes that transition too.
             shell().go_web_with_url(std::string(test::kHost) + "vip");
             return [this] {
                 finish_transition();
                 pushed()->finish(false);
                 finish_transition();
             };
         }},
        {"alert",
         [this]() -> std::function<void()> {
             // A second alert over the shell, whose only action is cancel, so choose(0) dismisses
             // it.
             auto other = std::make_shared<AlertScreen>(m_ui.ui, "更新提示", "检测到新版本");
             other->add_action("取消", AlertActionStyle::Cancel);
             shell().present(other, true);
             return [this] {
                 ASSERT_TRUE(choose(0));
             };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ready();
        // The steps of copy_and_return are spelled out so that cover() can run after become_active
        // but before settle, while the pasteboard read is still pending.
        m_app->lifecycle.resign_active();
        m_app->pasteboard.copy(link);
        m_app->lifecycle.become_active();
        const auto uncover = c.cover();
        settle();
        // A read that finishes while the shell is covered must not record the text; otherwise the
        // later activation would treat the copy as already offered.
        EXPECT_EQ(m_app->delegate().prev_paste_text(), std::nullopt);
        uncover();
        // Uncovering alone offers nothing; the offer waits for the next activation.
        ASSERT_EQ(alert(), nullptr);

        leave_and_return();
        ASSERT_NE(alert(), nullptr);
        EXPECT_EQ(alert()->message(), "检测到您复制了磁力链接，是否打开？");
        ASSERT_TRUE(choose(0));
        EXPECT_EQ(main_page().prepare_url(), link);
    }
}

TEST_F(AppDelegateActivationTest, AnOpenedLinkReachesTheMainPageOnlyWithTheShellOnTop) {
    // The display name carries quotes and a backslash, so the log check below can show how the
    // link is escaped.
    const std::string link = "magnet:?xt=urn:btih:" + kHash + "&dn=\"a\\b\"";
    struct Case {
        const char* name;
        bool pushed_page;
        bool alert_up;
        bool delivered;
    };
    for (const Case& c : {Case{"shell on top", false, false, true}, Case{"pushed page on top", true, false, false},
                          Case{"alert on top", false, true, false}}) {
        SCOPED_TRACE(c.name);
        ready();
        if (c.pushed_page) {
            shell().go_web_with_url(std::string(test::kHost) + "vip");
            finish_transition();
        }
        if (c.alert_up) {
            // A bare 40-digit run raises the paste alert, used here only to put an alert on top.
            copy_and_return(std::string(40, 'c'));
            ASSERT_NE(alert(), nullptr);
        }
        LogCapture log;
        // open_url reports true in every case; only the delivery depends on what is on top.
        EXPECT_TRUE(m_app->lifecycle.open_url(link));
        settle();
        // The log doubles the link's backslash.
        EXPECT_TRUE(log.contains("openURL:magnet:?xt=urn:btih:" + kHash + "&dn=\"a\\\\b\""));
        EXPECT_EQ(main_page().prepare_url(), c.delivered ? std::optional<std::string>(link) : std::nullopt);
        // Delivery also selects tab 0; otherwise tab 2 from ready() stays selected.
        EXPECT_EQ(shell().selected_index(), c.delivered ? 0u : 2u);
    }
}

} // namespace
} // namespace vz
