#pragma once

#include "base/EventLoop.h"
#include "platform/media/PictureLoader.h"
#include "platform/ui/Screen.h"
#include "shell/AppGlobals.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vz {

class Button;
class ImageView;
class Label;
class ServiceClient;
struct ServiceReply;
class TapRecognizer;

// The splash page over the tab shell at launch: a picture that the service names, a countdown
// on the skip button and an optional jump link behind the picture. It closes by itself at the
// end of the countdown. Main loop only.
class splashViewController : public Screen {
public:
    static constexpr const char* kClassName = "splashViewController";
    static constexpr std::int64_t kTickMs = 1000;
    // The longest countdown the service can ask for.
    static constexpr std::int64_t kLongestWaitSec = 3600;

    struct Services {
        // The app delegate's values, the shell's service client and the loader of the service's
        // picture; all of them outlive every screen.
        AppGlobals& globals;
        ServiceClient& service;
        PictureLoader& pictures;
        // Pixels per point of the screen, for the size the picture is decoded at.
        double screen_scale{1};
    };

    splashViewController(UiContext& ui, Services services);
    ~splashViewController() override;

    void timer_event();
    void clear_timer();
    // A tap on the picture.
    void onClick();
    // The skip button, and the close of the page.
    void onSkip();
    void load_splash();

    [[nodiscard]] std::int64_t time() const { return m_time; }
    [[nodiscard]] const std::optional<std::string>& jump_url() const { return m_jump_url; }
    [[nodiscard]] bool timer_running() const { return m_timer.active(); }
    [[nodiscard]] ImageView* launch() const { return m_launch.get(); }
    [[nodiscard]] Button* skipButton() const { return m_skipButton.get(); }

    // Screen
    void view_did_load() override;
    void view_will_layout_subviews() override;
    void prepare_for_segue(Segue& segue, const void* sender) override;
    // The skip button.
    bool back_action() override {
        onSkip();
        return true;
    }

private:
    void on_splash_reply(const ServiceReply& reply);
    void fetch_picture(const std::string& url);
    void cancel_picture();

    Services m_services;
    std::shared_ptr<ImageView> m_launch;
    std::shared_ptr<Button> m_skipButton;
    std::shared_ptr<Label> m_tip;
    std::shared_ptr<TapRecognizer> m_tapGesture;
    std::int64_t m_time{4};
    Timer m_timer;
    std::optional<std::string> m_jump_url;
    std::optional<http::TransferId> m_splash_request;
    std::optional<PictureLoader::LoadId> m_picture_fetch;
    bool m_closed{false};
};

} // namespace vz
