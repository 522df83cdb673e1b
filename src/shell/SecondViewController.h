#pragma once

#include "base/EventLoop.h"
#include "downloads/DownloadPageUpdates.h"
#include "downloads/DownloadTaskManager.h"
#include "downloads/downloadData.h"
#include "platform/device/AudioSession.h"
#include "platform/device/LoopingAudioPlayer.h"
#include "platform/device/SystemSounds.h"
#include "platform/services/StatisticsClient.h"
#include "platform/ui/EmbeddedView.h"
#include "platform/ui/Screen.h"
#include "platform/web/WebView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vz {

class DownloadPageShell;
class FDownLoaderManager;

// The download page (tab 1): one web view showing the service page "download_home", whose
// list the native side fills through scripts and whose buttons reach the native side through
// the "action" bridge. It owns the download store, the task table and the keep-alive loop that
// plays while downloads run. Main loop only.
class SecondViewController : public Screen, public web::WebViewDelegate, public DownloadPageUpdates {
public:
    static constexpr const char* kClassName = "SecondViewController";

    struct Services {
        std::string main_host;
        std::string userAgent;
        std::shared_ptr<web::WebProcessPool> processPool;
        FDownLoaderManager& downloader;
        StatisticsClient& statistics;
        SystemSounds& sounds;
        AudioSession& audio_session;
        // Opens the keep-alive sound; nothing when the file cannot be played.
        std::function<std::unique_ptr<LoopingAudioPlayer>(const std::string& path)> open_audio_player;
    };

    SecondViewController(UiContext& ui, Services services);
    ~SecondViewController() override;

    // Loads the home page.
    void go_home();
    [[nodiscard]] bool first_load_failed() const { return m_first_load_failed; }
    // Sends the parse history to the page, or keeps the latest text until the page has loaded.
    void update_parse_history(const std::string& text);
    // Switches the page to the tab of that name.
    void open_down_list(const std::string& tab);
    // Lists (and optionally stores and starts) a task; an empty id makes a new task.
    std::string add_task(const std::string& task_id, const std::string& filename, const std::string& url,
                         std::int64_t filesize, const std::string& cookie, bool add_db, bool start,
                         const std::string& status);

    // Keep-alive loop.
    void playMusic() override;
    void setupAudioSession();
    void check_play_music();

    // Screen
    void view_did_load() override;
    void view_will_appear(bool animated) override;
    void view_will_disappear(bool animated) override;
    void view_will_layout_subviews() override;
    void view_did_layout_subviews() override;
    void prepare_for_segue(Segue& segue, const void* sender) override;

    // web::WebViewDelegate
    void did_finish_navigation() override;
    void did_fail_navigation(const web::WebError& error) override;
    void did_fail_provisional_navigation(const web::WebError& error) override;
    void did_receive_script_message(const web::ScriptMessage& message) override;

    // DownloadPageUpdates
    void add_ui(const std::string& task_id, const std::string& filesize,
                const std::string& filename) override;
    void update_status_ui(const std::string& task_id, const std::string& status) override;
    void update_status_ui2(const std::string& task_id, const std::string& status,
                           const std::string& text) override;
    void start_task_ui(const std::string& task_id) override;
    void pause_task_ui(const std::string& task_id) override;
    void update_progress_ui(const std::string& task_id, int precent) override;
    void update_speed_ui(const std::string& task_id, const std::string& speed) override;
    void remove_task_ui(const std::string& task_id) override;
    [[nodiscard]] bool playing_music() const override { return m_playing_music != 0; }
    void pause_music() override;

    [[nodiscard]] web::WebView* downWeb() const { return m_downWeb.get(); }
    [[nodiscard]] const std::string& home_url() const { return m_home_url; }
    [[nodiscard]] bool home_loaded() const { return m_home_loaded; }
    [[nodiscard]] DownloadTaskManager* tasks() const { return m_tasks.get(); }
    [[nodiscard]] const LoopingAudioPlayer* mPlayer() const { return m_mPlayer.get(); }

private:
    // Evaluates the script in the page; results and errors are ignored.
    void run_js(const std::string& script);
    void restore_list();
    void open_file(const std::string& task_id);
    // The tab bar screen that holds this page, when it offers what the page needs.
    [[nodiscard]] DownloadPageShell* shell() const;
    void link_local_server();

    Services m_services;
    std::unique_ptr<web::WebView> m_downWeb;
    // Where the web view shows in the page's view tree.
    std::shared_ptr<EmbeddedView> m_downWeb_place;
    std::string m_home_url;
    std::string m_cacheDir;
    std::unique_ptr<downloadData> m_download_data;
    std::shared_ptr<DownloadTaskManager> m_tasks;
    bool m_home_loaded{false};
    bool m_first_load_failed{false};
    std::string m_parse_history;
    std::string m_this_url;
    std::string m_this_filename;
    std::string m_this_cookie;

    std::unique_ptr<LoopingAudioPlayer> m_mPlayer;
    std::uint8_t m_playing_music{0};
    Timer m_play_music_timer;
};

} // namespace vz
