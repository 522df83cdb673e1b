#include "shell/splashViewController.h"

#include "base/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationScreen.h"
#include "platform/ui/TapRecognizer.h"
#include "platform/ui/UiContext.h"
#include "shell/ServiceClient.h"
#include "shell/webViewController.h"

#include <algorithm>

namespace vz {

splashViewController::splashViewController(UiContext& ui, Services services)
    : Screen(ui, kClassName), m_services(services) {}

// Replies that come after the page has gone find no page: their completions hold it weakly.
splashViewController::~splashViewController() = default;

void splashViewController::view_did_load() {
    m_launch = std::make_shared<ImageView>(view().bounds(), ui().resources().image("ico"));
    m_launch->set_content_mode(ContentMode::AspectFill);
    m_launch->set_clips_to_bounds(true);
    m_launch->set_user_interaction_enabled(true);
    view().add_subview(m_launch);

    m_tip = std::make_shared<Label>();
    m_tip->set_alignment(TextAlignment::Center);
    m_tip->set_font_size(13);
    m_tip->set_text_color(Color::gray());
    m_tip->set_text("Verezod 下载器");
    view().add_subview(m_tip);

    m_skipButton = std::make_shared<Button>(ButtonType::Custom, Rect{0, 0, 72, 30});
    m_skipButton->set_title("跳过");
    m_skipButton->set_title_color(Color::white());
    m_skipButton->set_background_color(Color{0, 0, 0, 0.4});
    m_skipButton->set_corner_radius(15);
    std::weak_ptr<Screen> weak_self = weak_from_this();
    m_skipButton->add_target(this, "onSkip:", ControlEvent::TouchUpInside, [this, weak_self](Control&) {
        if (auto self = weak_self.lock()) {
            onSkip();
        }
    });
    view().add_subview(m_skipButton);

    m_tapGesture = std::make_shared<TapRecognizer>();
    m_tapGesture->on_action = [this, weak_self](GestureRecognizer& recognizer) {
        if (recognizer.state() == GestureState::Recognized && weak_self.lock()) {
            onClick();
        }
    };
    m_launch->add_gesture_recognizer(m_tapGesture);
    view_will_layout_subviews();

    m_services.globals.is_splash = 1;
    m_time = 4;
    m_jump_url.reset();
    m_timer = Timer(ui().loop(), kTickMs, Repeat::Yes, [this, weak_self] {
        if (weak_self.lock()) {
            timer_event();
        }
    });
    load_splash();
}

void splashViewController::view_will_layout_subviews() {
    const Rect bounds = view().bounds();
    const Rect safe = view().safe_area_layout_frame();
    m_launch->set_frame(bounds);
    m_skipButton->set_frame({safe.x() + safe.width() - 72 - 16, safe.y() + 16, 72, 30});
    m_tip->set_frame({0, safe.y() + safe.height() - 40, bounds.width(), 20});
}

void splashViewController::timer_event() {
    auto protector = shared_from_this();
    --m_time;
    // The title shows the count as it stands when the queued update runs.
    std::weak_ptr<Screen> weak_self = weak_from_this();
    ui().loop().post([this, weak_self] {
        if (weak_self.lock()) {
            m_skipButton->set_title(strprintf("跳过%lld", static_cast<long long>(m_time)));
        }
    });
    if (m_time <= 0) {
        clear_timer();
        onSkip();
    }
}

void splashViewController::clear_timer() {
    m_timer.cancel();
}

void splashViewController::onClick() {
    log_line("splash click");
    if (m_jump_url && !m_jump_url->empty()) {
        clear_timer();
        perform_segue("go_web", this);
    }
}

void splashViewController::onSkip() {
    auto protector = shared_from_this();
    m_services.globals.is_splash = 0;
    clear_timer();
    // A picture that comes after the page has closed is no use any more.
    cancel_picture();
    m_closed = true;
    if (auto* navigation = navigation_screen()) {
        navigation->pop_to_root(true);
    }
}

void splashViewController::load_splash() {
    std::weak_ptr<Screen> weak_self = weak_from_this();
    m_splash_request = m_services.service.post("client/splash", {}, [this, weak_self](const ServiceReply& reply) {
        if (weak_self.lock()) {
            m_splash_request.reset();
            on_splash_reply(reply);
        }
    });
}

void splashViewController::on_splash_reply(const ServiceReply& reply) {
    if (reply.error) {
        logf("err:::%s", reply.error->c_str());
        return;
    }
    if (!reply.succeeded()) {
        return;
    }
    Json data = reply.data();
    if (!data.is_object()) {
        data = Json::object();
    }
    const std::string picture = json_text(data, "pic").value_or("");
    if (const auto found = data.find("url"); found != data.end() && !found->is_null()) {
        m_jump_url = json_text(data, "url");
    } else {
        m_jump_url.reset();
    }
    const auto wait = data.find("wait_sec");
    const std::int64_t wait_sec = wait == data.end() ? 0 : ServiceClient::integer_value(*wait).value_or(0);
    // The count goes down once a second: one below zero ends at the next tick like zero does,
    // rather than wrapping round, and one beyond an hour is no splash any more.
    m_time = std::clamp<std::int64_t>(wait_sec, 0, kLongestWaitSec);
    if (!picture.empty() && !m_closed) {
        fetch_picture(picture);
    }
}

void splashViewController::fetch_picture(const std::string& url) {
    cancel_picture();
    // The picture fills the page: it is decoded away from the main loop, at no more pixels than
    // the page has, and a picture too large to decode safely is refused.
    const Size page = view().bounds().size;
    const Size cover{page.width * m_services.screen_scale, page.height * m_services.screen_scale};
    std::weak_ptr<Screen> weak_self = weak_from_this();
    // The countdown goes on while the picture comes; it shows only if it comes in time.
    m_picture_fetch = m_services.pictures.load(
        url, cover, std::chrono::seconds(10), [this, weak_self](Result<Image> picture) {
            if (!weak_self.lock()) {
                return;
            }
            m_picture_fetch.reset();
            if (!picture) {
                logf("splash picture: %s", picture.error().message.c_str());
                return;
            }
            m_launch->set_image(std::move(*picture));
        });
}

void splashViewController::cancel_picture() {
    if (m_picture_fetch) {
        m_services.pictures.cancel(*m_picture_fetch);
        m_picture_fetch.reset();
    }
}

void splashViewController::prepare_for_segue(Segue& segue, const void*) {
    if (segue.identifier != "go_web") {
        return;
    }
    if (auto* page = dynamic_cast<webViewController*>(segue.destination.get())) {
        const std::string url = m_jump_url.value_or("");
        page->set_url(url);
        logf("url:%s", log_excerpt(url).c_str());
    }
    onSkip();
}

} // namespace vz
