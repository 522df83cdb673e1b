#include "desktop/DesktopTestKit.h"
#include "TempDir.h"
#include "web/GLibPump.h"
#include "base/GLibLoop.h"
#include "platform/desktop/DesktopApplication.h"
#include "platform/desktop/DesktopHost.h"
#include "platform/desktop/DesktopLifecycle.h"
#include "platform/desktop/DesktopPasteboard.h"
#include "platform/desktop/DesktopScreen.h"
#include "platform/device/AppLifecycle.h"
#include "platform/ui/UiContext.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vz {
namespace {

// Notes what the app hears of its life, in order.
struct RecordingDelegate final : AppLifecycleDelegate {
    std::vector<std::string> events;
    std::vector<std::pair<std::string, LaunchOptions>> opened;

    bool did_finish_launching(const LaunchOptions&) override {
        events.push_back("launch");
        return true;
    }
    void did_become_active() override { events.push_back("active"); }
    void will_resign_active() override { events.push_back("resign"); }
    void did_enter_background() override { events.push_back("background"); }
    void will_enter_foreground() override { events.push_back("foreground"); }
    bool open_url(const std::string& url, const LaunchOptions& options) override {
        opened.emplace_back(url, options);
        return true;
    }
};

class DesktopServicesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(DesktopHost::open_display()); }

    // Reads the pasteboard now; reads run one at a time, so once this one has answered, none
    // asked for before it is left running.
    PasteboardText read_now(Pasteboard& pasteboard) {
        std::optional<PasteboardText> answer;
        pasteboard.read_string([&](PasteboardText read) { answer = std::move(read); });
        EXPECT_TRUE(test::pump_glib_until(loop, [&] { return answer.has_value(); }));
        return answer.value_or(std::optional<std::string>());
    }

    GLibLoop loop;
};

// What a read found, as a text to compare.
std::string shown(const PasteboardText& read) {
    return read ? read->value_or("(no text)") : "(gave up)";
}

TEST_F(DesktopServicesTest, ReadsWhatAnotherClientCopied) {
    DesktopPasteboard pasteboard;
    // A second connection to the X server stands in for another app.
    GdkDisplay* other = gdk_display_open(nullptr);
    ASSERT_NE(other, nullptr);
    GdkClipboard* theirs = gdk_display_get_clipboard(other);

    struct Case {
        const char* what;
        std::optional<std::string> copied;
    };
    const std::vector<Case> cases = {
        {"a magnet link", "magnet:?xt=urn:btih:c9e15763f722f23e98a29decdfae341b98d53056&dn=a%20b"},
        {"text beyond ASCII", "磁力链接 ✓"},
        {"nothing that is text", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::int64_t changes = pasteboard.change_count();
        if (c.copied) {
            gdk_clipboard_set_text(theirs, c.copied->c_str());
        } else {
            gdk_clipboard_set_content(theirs, nullptr);
        }
        // The change may reach this client as more than one notice, a late one from the copy
        // before among them: its copy is current once the last one's read has come back.
        ASSERT_TRUE(test::pump_glib_until(
            loop, [&] { return pasteboard.change_count() > changes && pasteboard.string() == c.copied; }));
        std::optional<PasteboardText> answer;
        pasteboard.read_string([&](PasteboardText read) { answer = std::move(read); });
        EXPECT_FALSE(answer) << "answers on the loop, not inside the call";
        ASSERT_TRUE(test::pump_glib_until(loop, [&] { return answer.has_value(); }));
        EXPECT_EQ(shown(*answer), shown(c.copied));
        EXPECT_EQ(pasteboard.string(), c.copied);
    }
    gdk_display_close(other);
}

// Another app, in a process of its own, that holds a text on the clipboard until it is stopped;
// by default xclip with the text of a file.
class ClipboardOwner {
public:
    explicit ClipboardOwner(const std::string& file)
        : ClipboardOwner(std::vector<std::string>{"xclip", "-selection", "clipboard", "-quiet", "-i", file}) {}
    explicit ClipboardOwner(std::vector<std::string> command) {
        std::vector<char*> argv;
        for (std::string& argument : command) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        GError* error = nullptr;
        if (!g_spawn_async(nullptr, argv.data(), nullptr,
                           static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                    G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                           nullptr, nullptr, &m_pid, &error)) {
            ADD_FAILURE() << command.front() << ": " << (error != nullptr ? error->message : "not started");
            g_clear_error(&error);
        }
    }
    ~ClipboardOwner() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    ClipboardOwner(const ClipboardOwner&) = delete;
    ClipboardOwner& operator=(const ClipboardOwner&) = delete;

    [[nodiscard]] bool started() const { return m_pid > 0; }

private:
    GPid m_pid{0};
};

TEST_F(DesktopServicesTest, AHugeCopyIsReadOnlyAsFarAsALinkCouldMatter) {
    const std::string magnet = "magnet:?xt=urn:btih:c9e15763f722f23e98a29decdfae341b98d53056";
    std::string wide;
    while (wide.size() < 4 * 1024 * 1024) {
        wide += "磁";
    }
    struct Case {
        const char* what;
        std::string copied;
        std::string read;
    };
    const std::vector<Case> cases = {
        {"a link before megabytes of blanks", magnet + std::string(4 * 1024 * 1024, ' '),
         magnet + std::string(kMaxPasteboardTextBytes - magnet.size(), ' ')},
        // Three-byte characters: the bound falls inside one, which is left out whole.
        {"a cut inside a character", wide, wide.substr(0, kMaxPasteboardTextBytes / 3 * 3)},
    };
    test::TempDir folder;
    DesktopPasteboard pasteboard;
    const auto read_now = [&] { return shown(DesktopServicesTest::read_now(pasteboard)); };
    read_now();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::write_file(folder.file("copied.txt"), c.copied);
        std::int64_t changes = 0;
        {
            ClipboardOwner owner(folder.file("copied.txt"));
            ASSERT_TRUE(owner.started());
            // Each change of owner starts a read; the last one is this owner's text.
            ASSERT_TRUE(test::pump_glib_until(
                loop, [&] { return pasteboard.string().value_or("").starts_with(c.copied.substr(0, 60)); }));
            EXPECT_EQ(read_now(), c.read);
            EXPECT_EQ(pasteboard.string(), c.read);
            changes = pasteboard.change_count();
        }
        // The next app copies once the clipboard is quiet: this one serves one transfer at a time
        // and takes any property the requesting window deletes for a step of its own transfer,
        // so a request that meets the change of owner in flight may leave it stuck.
        ASSERT_TRUE(test::pump_glib_until(loop, [&] { return pasteboard.change_count() > changes; }));
        EXPECT_EQ(read_now(), "(no text)");
    }
}

// An app that owns the clipboard and sends its text without end (see EndlessClipboardOwner.cpp).
class EndlessOwner {
public:
    EndlessOwner(const test::TempDir& folder, int piece_bytes, int pause_ms)
        : m_report(fresh_report(folder)),
          m_process({VEREZOD_ENDLESS_CLIPBOARD_OWNER, m_report, std::to_string(piece_bytes),
                     std::to_string(pause_ms)}) {}

    // How many pieces of text have been taken from the app, counted behind every request that
    // this process has made of the X server so far.
    long taken(GLibLoop& loop) {
        const long fence = ++m_fences;
        test::set_root_number("VEREZOD_FENCE", fence);
        long seen = 0;
        long taken = -1;
        EXPECT_TRUE(test::pump_glib_until(loop, [&] {
            std::istringstream(test::read_file(m_report)) >> seen >> taken;
            return seen == fence;
        }));
        return taken;
    }

private:
    // Without the report of an app before.
    static std::string fresh_report(const test::TempDir& folder) {
        const std::string path = folder.file("taken");
        test::write_file(path, "");
        return path;
    }

    std::string m_report;
    ClipboardOwner m_process;
    long m_fences{0};
};

TEST_F(DesktopServicesTest, AReadOfAnAppThatSendsWithoutEndEndsAtItsLimitAndTheAppIsLetGo) {
    struct Case {
        const char* what;
        int piece_bytes;
        int pause_ms;
        std::string answer;
    };
    const std::vector<Case> cases{
        // Too slow to fill what a read keeps before its time is up: the read gives up.
        {"an app that trickles", 16, 2, "(gave up)"},
        // What a read keeps comes at once, but the rest to skip never ends.
        {"an app that floods", 64 * 1024, 0, std::string(kMaxPasteboardTextBytes, 'x')},
    };
    const std::string link = "magnet:?xt=urn:btih:c9e15763f722f23e98a29decdfae341b98d53056";
    test::TempDir folder;
    test::write_file(folder.file("link.txt"), link);
    test::write_file(folder.file("other.txt"), "other text");
    GdkClipboard* clipboard = gdk_display_get_clipboard(gdk_display_get_default());
    // Such an app is never silent for long: reads end at their limit in all.
    DesktopPasteboard pasteboard(clipboard, {std::chrono::seconds(10), std::chrono::seconds(3)});
    static_cast<void>(read_now(pasteboard));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::int64_t changes = pasteboard.change_count();
        EndlessOwner endless(folder, c.piece_bytes, c.pause_ms);
        // Once GDK knows what the app offers, the clipboard stays as it is.
        ASSERT_TRUE(test::pump_glib_until(loop, [&] {
            return pasteboard.change_count() > changes &&
                   gdk_content_formats_contain_mime_type(gdk_clipboard_get_formats(clipboard),
                                                         "text/plain;charset=utf-8");
        }));
        // The read that the change started holds the one read slot until its time is up; this
        // one, which reads the same app again, waits for it.
        EXPECT_EQ(shown(read_now(pasteboard)), c.answer);

        // The next app's copy is read.
        {
            ClipboardOwner next(folder.file("link.txt"));
            ASSERT_TRUE(test::pump_glib_until(loop, [&] { return pasteboard.string() == link; }));
            EXPECT_EQ(shown(read_now(pasteboard)), link);
        }
        if (c.answer != "(gave up)") {
            // Its read, passed over for the next app's, still runs out its time.
            continue;
        }
        // A read that gave up takes nothing more from its app, which now waits for good.
        const long taken = endless.taken(loop);
        {
            ClipboardOwner next(folder.file("other.txt"));
            ASSERT_TRUE(test::pump_glib_until(loop, [&] { return pasteboard.string() == "other text"; }));
        }
        EXPECT_EQ(endless.taken(loop), taken);
    }
}

TEST_F(DesktopServicesTest, MinimizeAndRestoreMoveTheAppToTheBackgroundAndBack) {
    UiContext ui(loop, Size{390, 844});
    DesktopHost host(ui, nullptr);
    auto delegate = std::make_shared<RecordingDelegate>();
    AppLifecycle lifecycle;
    lifecycle.set_delegate(delegate);
    lifecycle.finish_launching();
    DesktopLifecycle watcher(host.window(), lifecycle);
    host.present();
    ASSERT_TRUE(test::pump_glib_until(loop, [&] { return gtk_widget_get_mapped(host.canvas()); }));
    const std::string window = std::to_string(test::x_window_of(host.canvas()));

    ASSERT_TRUE(test::xdotool({"windowfocus", "--sync", window}));
    ASSERT_TRUE(test::pump_glib_until(loop, [&] { return lifecycle.state() == AppState::Active; }));
    ASSERT_TRUE(test::xdotool({"windowunmap", "--sync", window}));
    ASSERT_TRUE(test::pump_glib_until(loop, [&] { return lifecycle.state() == AppState::Background; }));
    ASSERT_TRUE(test::xdotool({"windowmap", "--sync", window}));
    ASSERT_TRUE(test::xdotool({"windowfocus", "--sync", window}));
    ASSERT_TRUE(test::pump_glib_until(loop, [&] { return lifecycle.state() == AppState::Active; }));
    EXPECT_EQ(delegate->events,
              (std::vector<std::string>{"launch", "active", "resign", "background", "foreground", "active"}));
}

TEST_F(DesktopServicesTest, BrightnessDimsTheWindowAndReadsBackAsSet) {
    UiContext ui(loop, Size{390, 844});
    DesktopHost host(ui, nullptr);
    ui.window().set_background_color(Color::white());
    host.present();
    DesktopScreen screen(host);
    ASSERT_TRUE(test::pump_glib_until(loop, [&] {
        return test::ScreenImage::of(host.canvas()).at(100, 100).near(test::Pixel{255, 255, 255});
    }));

    screen.set_brightness(0.5);
    EXPECT_EQ(screen.brightness(), 0.5);
    // A grey that still shows the window: darker than white, far from black.
    EXPECT_TRUE(test::pump_glib_until(loop, [&] {
        const int red = test::ScreenImage::of(host.canvas()).at(100, 100).red;
        return red > 100 && red < 230;
    }));
    screen.set_brightness(7);
    EXPECT_EQ(screen.brightness(), 1.0);
    EXPECT_TRUE(test::pump_glib_until(loop, [&] {
        return test::ScreenImage::of(host.canvas()).at(100, 100).near(test::Pixel{255, 255, 255});
    }));
}

TEST_F(DesktopServicesTest, AForcedRotationTurnsTheWindowAndClosingAsksTheApp) {
    UiContext ui(loop, Size{390, 844});
    DesktopHost host(ui, nullptr);
    host.present();
    DesktopOrientation orientation(host);
    std::vector<InterfaceOrientation> turns;
    orientation.on_interface_orientation_changed = [&](InterfaceOrientation turned) {
        turns.push_back(turned);
    };
    ASSERT_TRUE(test::pump_glib_until(loop, [&] { return gtk_widget_get_mapped(host.canvas()); }));

    orientation.request_geometry_update(OrientationMasks::Landscape, {});
    // The test's screen may be smaller than a phone is tall, so the window only has to turn.
    const auto landscape = [&] {
        return ui.window().frame().size.width > ui.window().frame().size.height;
    };
    ASSERT_TRUE(test::pump_glib_until(loop, landscape));
    orientation.request_geometry_update(OrientationMasks::Portrait, {});
    ASSERT_TRUE(test::pump_glib_until(loop, [&] { return !landscape(); }));
    EXPECT_TRUE(
        test::pump_glib_until(loop, [&] { return gtk_window_get_resizable(host.window()) != FALSE; }));
    EXPECT_EQ(turns, (std::vector<InterfaceOrientation>{InterfaceOrientations::LandscapeRight,
                                                        InterfaceOrientations::Portrait}));

    // Closing asks the app, which decides when the window goes.
    int closes = 0;
    host.on_close = [&] {
        ++closes;
    };
    gtk_window_close(host.window());
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(host.window())));
}

TEST_F(DesktopServicesTest, ASecondStartHandsItsLinkToTheFirstUnchanged) {
    DesktopApplication application;
    auto first = application.register_instance();
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_TRUE(*first);
    auto delegate = std::make_shared<RecordingDelegate>();
    AppLifecycle lifecycle;
    lifecycle.set_delegate(delegate);
    lifecycle.finish_launching();
    application.on_open_url = [&](const std::string& url) {
        lifecycle.open_url(url);
    };

    const std::vector<std::string> links = {
        "magnet:?xt=urn:btih:c9e15763f722f23e98a29decdfae341b98d53056",
        "magnet:?xt=urn:btih:C9E15763F722F23E98A29DECDFAE341B98D53056&dn=My%20Film%20%5B1080p%5D&tr=udp%3A%"
        "2F%2F"
        "127.0.0.1%3A6969",
    };
    for (const std::string& link : links) {
        SCOPED_TRACE(link);
        const std::size_t before = delegate->opened.size();
        std::string program = VEREZOD_APP_BINARY;
        std::string argument = link;
        std::vector<char*> argv = {program.data(), argument.data(), nullptr};
        char** environment = g_environ_setenv(g_get_environ(), "ASAN_OPTIONS", "detect_leaks=0", TRUE);
        GPid child = 0;
        GError* error = nullptr;
        // The second start asks the first one over the bus, so this loop turns meanwhile.
        const bool spawned = g_spawn_async(nullptr, argv.data(), environment, G_SPAWN_DO_NOT_REAP_CHILD,
                                           nullptr, nullptr, &child, &error) != FALSE;
        g_strfreev(environment);
        ASSERT_TRUE(spawned) << (error ? error->message : "");
        std::optional<int> status;
        g_child_watch_add(
            child,
            [](GPid pid, int wait_status, gpointer data) {
                *static_cast<std::optional<int>*>(data) = wait_status;
                g_spawn_close_pid(pid);
            },
            &status);
        ASSERT_TRUE(test::pump_glib_until(loop, [&] { return status.has_value(); }));
        EXPECT_TRUE(g_spawn_check_wait_status(*status, nullptr));
        ASSERT_TRUE(test::pump_glib_until(loop, [&] { return delegate->opened.size() > before; }));
        EXPECT_EQ(delegate->opened.back().first, link);
    }
}

} // namespace
} // namespace vz
