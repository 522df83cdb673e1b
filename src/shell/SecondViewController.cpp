/*
 * Runs the download page: a web view on the download_home page whose script messages drive a
 * DownloadTaskManager, and which is updated through download_home functions called by run_js.
 * view_did_load builds the view, starts loading the home page, opens the stored download data,
 * creates the task manager with this screen, and starts a repeating timer that restarts a looping
 * keep-alive sound while downloads run. Each finished page load sends any held parse history and
 * restores the stored rows as tasks. Before a task is started, added or restored, the task manager
 * is pointed at the tab shell's local server.
 */
#include "shell/SecondViewController.h"

#include "base/AppFolders.h"
#include "base/Log.h"
#include "base/Numbers.h"
#include "base/Text.h"
#include "downloads/KeepAliveAudioSession.h"
#include "downloads/bigFileData.h"
#include "downloads/tools.h"
#include "downloads/webServer.h"
#include "platform/ui/AlertScreen.h"
#include "platform/ui/TabScreen.h"
#include "platform/ui/UiContext.h"
#include "platform/ui/Window.h"
#include "platform/web/ScriptBridge.h"
#include "platform/web/ScriptText.h"
#include "player/PlayerVC.h"
#include "shell/DownloadPageShell.h"

#include <cmath>

namespace vz {
namespace {

constexpr const char* kPageName = "down_page";
constexpr std::int64_t kCheckMusicIntervalMs = 2000;
constexpr std::int64_t kResizeDelayMs = 500;
constexpr std::uint32_t kLongTouchSound = 1520;

// Every value spliced into a script goes through here, quoted as a script string literal rather
// than pasted raw.
std::string literal(const std::string& text) {
    return web::js_string_literal(text);
}

// A stored column as text: the store gives text, integers or doubles.
std::string row_text(const Json& row, const char* key) {
    // A missing key gives an empty text, as does any value that is neither text nor an integer; an
    // integer 42 comes out as "42".
    const auto found = row.find(key);
    if (found == row.end()) {
        return "";
    }
    if (found->is_string()) {
        return found->get<std::string>();
    }
    if (found->is_number_integer()) {
        return std::to_string(found->get<std::int64_t>());
    }
    return "";
}

// A stored number; the file is outside input too, so a size of 1e300 saturates.
std::int64_t row_int64(const Json& row, const char* key) {
    // A missing key reads as 0.
    const auto found = row.find(key);
    return found == row.end() ? 0 : json_integer(*found);
}

// A message's data as text: a text as it stands, anything else as JSON.
std::string data_text(const Json& data) {
    // A text id "abc" stays abc, while the number 7 becomes "7" through dump and an object becomes
    // its JSON text.
    return data.is_string() ? data.get<std::string>() : data.dump();
}

std::string describe(const Rect& rect) {
    // Prints a rect as {{x, y}, {w, h}}, for example {{0, 44}, {375, 734}}, for the layout log.
    return strprintf("{{%g, %g}, {%g, %g}}", rect.x(), rect.y(), rect.width(), rect.height());
}

} // namespace

SecondViewController::SecondViewController(UiContext& ui, Services services)
    : Screen(ui, kClassName), m_services(std::move(services)) {}

SecondViewController::~SecondViewController() = default;

void SecondViewController::view_did_load() {
    // open_file joins this folder with a task's filename to find the downloaded file.
    m_cacheDir = AppFolders::current().documents;

    web::WebViewConfiguration configuration;
    configuration.script_message_handlers = {"action"};
    configuration.process_pool = m_services.processPool;
    configuration.user_agent = m_services.userAgent;
    configuration.allows_back_forward_navigation_gestures = true;
    m_downWeb = web::make_web_view(configuration);
    if (m_downWeb) {
        const Size screen = ui().window().bounds().size;
        // Until the first layout pass the frame is the window width by the window height less the
        // tab bar, floored to a whole point; view_will_layout_subviews then replaces it with the
        // safe-area frame.
        const Rect frame{0, 0, screen.width, std::floor(screen.height - TabScreen::kTabBarHeight)};
        m_downWeb->set_frame(web::Rect{frame.x(), frame.y(), frame.width(), frame.height()});
        // The web view is shown through this EmbeddedView placeholder in the view tree, and both
        // frames are set together here and on every layout.
        m_downWeb_place = std::make_shared<EmbeddedView>(m_downWeb.get(), frame);
        view().add_subview(m_downWeb_place);
        auto self = std::static_pointer_cast<SecondViewController>(shared_from_this());
        // The aliasing constructor makes the delegate share ownership with this screen, so the web
        // view's hold on its delegate keeps the screen alive.
        m_downWeb->set_delegate(std::shared_ptr<web::WebViewDelegate>(self, self.get()));
    } else {
        log_line("download page: no web view without a process pool");
    }

    // Load state is reset before go_home so the navigation callbacks set it afresh for this load.
    m_first_load_failed = false;
    m_home_url = strprintf("%sdownload_home", m_services.main_host.c_str());
    m_home_loaded = false;
    m_parse_history.clear();
    go_home();

    m_download_data = downloadData::init_();
    // The task manager runs on the UI loop and gets the downloader, the stored download data by
    // reference, and this screen.
    m_tasks = DownloadTaskManager::create(ui().loop(), m_services.downloader, *m_download_data, *this);

    m_playing_music = 0;
    // Every 2 s check_play_music runs; the timer captures this and lives in a member, so it goes
    // with the screen.
    m_play_music_timer =
        Timer(ui().loop(), kCheckMusicIntervalMs, Repeat::Yes, [this] { check_play_music(); });
}

void SecondViewController::go_home() {
    // Does nothing until view_did_load has built the web view.
    if (m_downWeb) {
        m_downWeb->load(m_home_url);
    }
}

void SecondViewController::view_will_appear(bool animated) {
    Screen::view_will_appear(animated);
    // Each appearance begins a page-view log under down_page and each disappearance ends it.
    m_services.statistics.beginLogPageView(kPageName);
}

void SecondViewController::view_will_disappear(bool animated) {
    Screen::view_will_disappear(animated);
    m_services.statistics.endLogPageView(kPageName);
}

void SecondViewController::view_will_layout_subviews() {
    // m_downWeb_place exists whenever m_downWeb does, since view_did_load sets both in the same
    // branch.
    const Rect frame = view().safe_area_layout_frame();
    if (m_downWeb) {
        m_downWeb->set_frame(web::Rect{frame.x(), frame.y(), frame.width(), frame.height()});
        m_downWeb_place->set_frame(frame);
    }
    logf("down - layoutFrame - %s", describe(frame).c_str());
    const Size window = ui().window().bounds().size;
    // Landscape is only logged; the layout does not change for it.
    if (window.width > window.height) {
        log_line("横屏");
    }
}

void SecondViewController::view_did_layout_subviews() {
    // Every pass gets its own call; a later pass does not cancel an earlier one.
    std::weak_ptr<Screen> weak_self = weak_from_this();
    // The call waits 500 ms and returns without touching the page if the screen is gone by then.
    ui().delayed_calls().perform(shared_from_this(), "onresize", kResizeDelayMs, [this, weak_self] {
        if (weak_self.expired()) {
            return;
        }
        const std::string script = "window.onresize()";
        run_js(script);
        log_line(script);
    });
}

void SecondViewController::prepare_for_segue(Segue& segue, const void*) {
    if (auto* player = dynamic_cast<PlayerVC*>(segue.destination.get())) {
        // The player gets the local path and filename chosen by open_file and the cleared cookie.
        player->setViewModel(m_this_url, m_this_filename, false, m_this_cookie, "", 0);
    }
}

void SecondViewController::did_finish_navigation() {
    log_line("页面加载完毕");
    // A finished load clears any earlier failure and marks the page ready, so later parse history
    // goes straight to the page.
    m_first_load_failed = false;
    m_home_loaded = true;
    // History held during the load is sent once, then dropped.
    if (!m_parse_history.empty()) {
        update_parse_history(m_parse_history);
        m_parse_history.clear();
    }
    // Runs on every finished navigation, not only the first.
    restore_list();
}

void SecondViewController::did_fail_navigation(const web::WebError& error) {
    logf("加载完毕：err如下：：%d:::%s", error.code, error.message.c_str());
    // Either failure marks the load failed; the next finished navigation clears it.
    m_first_load_failed = true;
}

void SecondViewController::did_fail_provisional_navigation(const web::WebError& error) {
    m_first_load_failed = true;
    logf("开始加载错误：：%d::%s", error.code, error.message.c_str());
}

void SecondViewController::did_receive_script_message(const web::ScriptMessage& message) {
    // Page input: its log lines carry at most a short excerpt of it.
    logf("%s,%s", log_excerpt(message.name).c_str(), log_excerpt(message.text).c_str());
    if (message.name != "action") {
        return;
    }
    // Only a dictionary body is handled, such as {"action":"start","data":{"id":3}}, which starts
    // task "3"; an unknown action is only logged.
    if (!message.body.is_object()) {
        log_line("download page: a message that is no dictionary is ignored");
        return;
    }
    const std::string action = json_text(message.body, "action").value_or("");
    // A missing data field reads as a null Json, so data_text gives "null" and no task id is
    // taken.
    static const Json no_data;
    const auto found_data = message.body.find("data");
    const Json& data = found_data != message.body.end() ? *found_data : no_data;
    std::string task_id;
    // task_id stays empty unless data is an object with an id, and handlers then get the empty id.
    if (data.is_object() && data.contains("id")) {
        task_id = data_text(data["id"]);
    }

    // A handler may end up closing this page's screen tree; keep it alive until the end.
    auto protector = shared_from_this();
    // delete and delete_list differ only in the second argument passed to delete_task.
    if (action == "delete") {
        m_tasks->delete_task(task_id, true);
    } else if (action == "delete_list") {
        m_tasks->delete_task(task_id, false);
    } else if (action == "start") {
        // The server link is refreshed before the start, so the task manager uses the shell's
        // current local server.
        link_local_server();
        m_tasks->start_task(task_id);
    } else if (action == "pause") {
        m_tasks->pause_task(task_id);
    } else if (action == "open_file") {
        open_file(task_id);
    } else if (action == "open_magnet") {
        // Outside a DownloadPageShell the magnet link is dropped.
        if (DownloadPageShell* holder = shell()) {
            holder->home_open_magnet(data_text(data));
        }
    } else if (action == "on_long_touch") {
        m_services.sounds.play(kLongTouchSound);
    }
    logf("%s,%s", log_excerpt(action).c_str(), log_excerpt(data_text(data)).c_str());
}

void SecondViewController::open_file(const std::string& task_id) {
    // Only tasks the manager currently lists can be opened; an unknown id is logged and ignored.
    const auto& down_list = m_tasks->down_list();
    const auto entry = down_list.find(task_id);
    if (entry == down_list.end()) {
        logf("open_file: no task \"%s\"", log_excerpt(task_id).c_str());
        return;
    }
    // The player segue reads these three members, so they are set before perform_segue, and a
    // local file needs no cookie.
    m_this_cookie.clear();
    m_this_filename = entry->second.filename;
    m_this_url = m_cacheDir + "/" + m_this_filename;
    logf("打开本地文件：%s", log_excerpt(m_this_url).c_str());
    // Only what tools::getFileType calls video goes to the player; any other type gets an alert
    // with one cancel button.
    if (tools::getFileType(m_this_filename) == "video") {
        perform_segue("down_go_player", this);
        return;
    }
    auto alert = std::make_shared<AlertScreen>(
        ui(), "提示", "此格式app内不支持查看，请到[文件管理->我的iphone->Verezod下载器]中查看！");
    alert->add_action("确定", AlertActionStyle::Cancel);
    present(alert, true);
}

void SecondViewController::restore_list() {
    // The server link comes first, so the task manager holds the shell's server before the rows
    // below are added.
    link_local_server();
    const auto rows = m_download_data->getList();
    if (!rows) {
        return;
    }
    // Without a shell there is no server, and a big-file row that is not already listed keeps its
    // stored url.
    const std::shared_ptr<webServer> server = shell() ? shell()->localServer() : nullptr;
    for (const Json& row : *rows) {
        const std::string task_id = row_text(row, "task_id");
        // A row at progress 100 with no live transfer restores as 3 and one at 40 as 2; a live
        // transfer is 1 whatever its progress.
        const std::int64_t progress = row_int64(row, "progress");
        // A transfer that runs on through the reload shows as running, so that a tap on start
        // does not count it twice.
        const std::string status = m_tasks->is_transferring(task_id) ? "1" : progress == 100 ? "3" : "2";
        std::string url = row_text(row, "url");
        // For a big-file url the stored address is replaced: by the listed task's url if the task
        // is listed, else by the server's url for the key once the file read for that key is added
        // to the server; failing both, the stored url stays.
        if (webServer::isBigFileUrl(url)) {
            const std::string key = webServer::getKeyByUrl(url);
            // A task that is listed already holds its registration; another one would keep
            // the key alive after the task lets go of it.
            const auto listed = m_tasks->down_list().find(task_id);
            auto bigFile = listed != m_tasks->down_list().end() ? std::nullopt
                                                                : bigFileData::initFromFileWithKey(key);
            if (listed != m_tasks->down_list().end()) {
                url = listed->second.url;
            } else if (bigFile && server) {
                server->addBigFile(std::move(*bigFile));
                url = server->getUrlByKey(key);
            }
        }
        // Restored tasks are neither written back to the store nor started, and take the status
        // worked out above.
        m_tasks->add_task(task_id, row_text(row, "filename"), url, row_int64(row, "filesize"),
                          row_text(row, "cookie"), false, false, status);
        // The stored progress is narrowed to int by saturating_cast.
        update_progress_ui(task_id, saturating_cast<int>(progress));
    }
}

std::string SecondViewController::add_task(const std::string& task_id, const std::string& filename,
                                           const std::string& url, std::int64_t filesize,
                                           const std::string& cookie, bool add_db, bool start,
                                           const std::string& status) {
    // The task table comes with the view.
    load_view_if_needed();
    // As in restore_list, the server link is set before the task is added; the manager's result is
    // returned as it stands.
    link_local_server();
    return m_tasks->add_task(task_id, filename, url, filesize, cookie, add_db, start, status);
}

void SecondViewController::update_parse_history(const std::string& text) {
    // Before the home page loads the text is held, replacing any text held earlier, and
    // did_finish_navigation sends it.
    if (!m_home_loaded) {
        m_parse_history = text;
        return;
    }
    run_js("download_home.update_parse_history(" + literal(text) + ")");
}

void SecondViewController::open_down_list(const std::string& tab) {
    // The name is checked before it goes into a selector: a tab name n triggers a click on
    // elements with class tab_n.
    if (!web::is_valid_tab_name(tab)) {
        logf("open_down_list: \"%s\" is no tab name", log_excerpt(tab).c_str());
        return;
    }
    run_js("$(" + literal(".tab_" + tab) + ").trigger('click')");
}

void SecondViewController::add_ui(const std::string& task_id, const std::string& filesize,
                                  const std::string& filename) {
    // The page function takes id, filename, size, while this method takes id, size, filename.
    run_js("download_home.add_list(" + literal(task_id) + "," + literal(filename) + "," + literal(filesize) +
           ")");
}

void SecondViewController::update_status_ui(const std::string& task_id, const std::string& status) {
    // The display text for the status comes from DownloadTaskManager::status_get_text.
    update_status_ui2(task_id, status, DownloadTaskManager::status_get_text(status));
}

void SecondViewController::update_status_ui2(const std::string& task_id, const std::string& status,
                                             const std::string& text) {
    run_js("download_home.set_status(" + literal(task_id) + "," + literal(status) + "," + literal(text) +
           ")");
}

void SecondViewController::start_task_ui(const std::string& task_id) {
    // Status "1" is the one restore_list gives a live transfer, and "2" the one it gives an
    // unfinished row.
    update_status_ui(task_id, "1");
}

void SecondViewController::pause_task_ui(const std::string& task_id) {
    update_status_ui(task_id, "2");
}

void SecondViewController::update_progress_ui(const std::string& task_id, int precent) {
    // Progress goes in as a plain integer: 40 gives download_home.set_progress(<quoted id>,40).
    run_js(strprintf("download_home.set_progress(%s,%d)", literal(task_id).c_str(), precent));
}

void SecondViewController::update_speed_ui(const std::string& task_id, const std::string& speed) {
    run_js("download_home.set_speed(" + literal(task_id) + "," + literal(speed) + ")");
}

void SecondViewController::remove_task_ui(const std::string& task_id) {
    run_js("download_home.remove_item(" + literal(task_id) + ")");
}

void SecondViewController::run_js(const std::string& script) {
    // Without a web view every page update is dropped; the script's result is never read.
    if (m_downWeb) {
        m_downWeb->evaluate_script(script);
    }
}

void SecondViewController::setupAudioSession() {
    // The qualified name calls the free function, not this method again.
    vz::setupAudioSession(m_services.audio_session);
}

void SecondViewController::playMusic() {
    setupAudioSession();
    const auto path = ui().resources().path_for("JM.wav");
    // The player is made once and reused; with no resource, no opener or a failed open, m_mPlayer
    // stays empty.
    if (!m_mPlayer && path && m_services.open_audio_player) {
        m_mPlayer = m_services.open_audio_player(*path);
        if (m_mPlayer) {
            // A player that cannot prepare still tries to play below.
            (void)m_mPlayer->prepare_to_play();
            m_mPlayer->set_number_of_loops(-1);
            m_mPlayer->set_volume(1.0f);
            log_line("初始化播放器");
        }
    }
    if (m_mPlayer && !m_mPlayer->play()) {
        log_line("keep-alive sound does not play");
    }
    // Set to 1 even when there is no player or play fails.
    m_playing_music = 1;
}

void SecondViewController::check_play_music() {
    // Restarts the sound only while the manager counts at least one download, and never creates
    // the player; m_playing_music is not consulted, so a sound paused by pause_music restarts here
    // while a download runs.
    if (m_tasks && m_tasks->downloading_num() >= 1 && m_mPlayer && !m_mPlayer->is_playing()) {
        if (!m_mPlayer->play()) {
            log_line("keep-alive sound does not play");
        }
    }
}

void SecondViewController::pause_music() {
    // With no player m_playing_music is left as it was.
    if (!m_mPlayer) {
        return;
    }
    m_playing_music = 0;
    m_mPlayer->pause();
}

DownloadPageShell* SecondViewController::shell() const {
    // Null when this screen has no tab screen or it is not a DownloadPageShell.
    return dynamic_cast<DownloadPageShell*>(tab_screen());
}

void SecondViewController::link_local_server() {
    // Without a shell, or before the task manager exists, nothing is set.
    if (DownloadPageShell* holder = shell(); holder && m_tasks) {
        m_tasks->set_localServer(holder->localServer());
    }
}

} // namespace vz
