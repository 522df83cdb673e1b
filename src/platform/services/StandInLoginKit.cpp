/*
 * Implements the login kit over HTTP: get_login_token asks the carrier URL for a token and number,
 * show_page puts up a StandInLoginPage wired to the kit, and login_tapped hands the stored token
 * out or fetches a fresh one. Every result reaches the app through report, which posts it to the
 * UI loop. The shared m_alive flag guards each deferred closure so nothing runs after the kit is
 * gone. Only one fetch exists at a time, raced against a loop timer, and m_callback holds the
 * session until a failure or a dismissal clears it.
 */
#include "platform/services/StandInLoginKit.h"

#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"
#include "platform/services/StandInLoginPage.h"
#include "platform/ui/Button.h"
#include "platform/ui/UiContext.h"

namespace vz {

std::string LoginKitResult::description() const {
    std::string text = "{resultCode: " + resultCode;
    if (!token.empty()) {
        // A token is a credential: the log shows only that there is one.
        text += ", token: " + masked_secret(token);
    }
    if (!msg.empty()) {
        text += ", msg: " + msg;
    }
    return text + "}";
}

StandInLoginKit::StandInLoginKit(UiContext& ui, http::HttpClient& http, std::string carrier_url)
    : m_ui(ui), m_http(http), m_carrier_url(std::move(carrier_url)) {}

// The flag is cleared first so that posted reports and pending closures see the kit as gone.
StandInLoginKit::~StandInLoginKit() {
    *m_alive = false;
    cancel_fetch();
}

// Results are always posted, never delivered inside the calling method; an empty callback reports
// nothing.
void StandInLoginKit::report(const Callback& callback, LoginKitResult result) {
    if (!callback) {
        return;
    }
    m_ui.loop().post([alive = std::weak_ptr<bool>(m_alive), callback, result = std::move(result)] {
        if (auto held = alive.lock(); held && *held) {
            callback(result);
        }
    });
}

// Uses the session's callback as it is now, so events after the session ended are dropped.
void StandInLoginKit::report_to_page(const char* code, std::string msg) {
    report(m_callback, LoginKitResult{code, {}, std::move(msg)});
}

// Only an empty key fails; any other key succeeds.
void StandInLoginKit::init_with_key(const std::string& key, Callback completion) {
    if (key.empty()) {
        report(completion, {kNoKey, {}, "密钥为空"});
        return;
    }
    report(completion, {kTokenSuccess, {}, "初始化成功"});
}

// Readiness only depends on having a carrier URL; the time-out is ignored here.
void StandInLoginKit::accelerate_login_page(std::chrono::milliseconds, Callback completion) {
    if (m_carrier_url.empty()) {
        report(completion, {kNoCellularData, {}, "蜂窝网络未开启"});
        return;
    }
    report(completion, {kTokenSuccess, {}, "加速成功"});
}

void StandInLoginKit::get_login_token(Screen& over, LoginPageModel model, std::chrono::milliseconds timeout,
                                      Callback callback) {
    // One session at a time: a second request gets the failure on its own callback and the running
    // session is left untouched.
    if (m_page || m_transfer) {
        report(callback, {kPageFailed, {}, "登录页已在显示"});
        return;
    }
    if (m_carrier_url.empty()) {
        report(callback, {kNoCellularData, {}, "蜂窝网络未开启"});
        return;
    }
    // Set before fetch, which reads it for both the request and the timer.
    m_callback = std::move(callback);
    m_timeout = timeout;
    // Held weakly, so the screen may go away while the gateway answers.
    std::weak_ptr<Screen> presenter = over.weak_from_this();
    fetch([this, presenter, model = std::move(model)](LoginKitResult result, std::string number) mutable {
        if (result.resultCode != kTokenSuccess) {
            // Exchanging the callback ends the session, so later page events are no longer
            // reported.
            report(std::exchange(m_callback, nullptr), std::move(result));
            return;
        }
        // Kept for the first login tap; the page shows the number.
        m_token = std::move(result.token);
        show_page(presenter, std::move(model), number);
    });
}

void StandInLoginKit::show_page(const std::weak_ptr<Screen>& over, LoginPageModel model, const std::string& number) {
    auto presenter = over.lock();
    if (!presenter) {
        m_token.clear();
        report(std::exchange(m_callback, nullptr), {kPageFailed, {}, "没有可以显示登录页的页面"});
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    // Wraps a member action into a closure that does nothing once the kit is gone.
    auto in_kit = [this, alive](void (StandInLoginKit::*action)()) {
        return [this, alive, action] {
            if (auto held = alive.lock(); held && *held) {
                (this->*action)();
            }
        };
    };
    StandInLoginPage::Handlers handlers;
    handlers.login = in_kit(&StandInLoginKit::login_tapped);
    // Reports before dismissing, because dismissing clears the callback and the cancel would be
    // lost.
    handlers.back = [this, alive] {
        if (auto held = alive.lock(); held && *held) {
            report_to_page(kUserCancelled, "用户取消");
            dismiss_login_page(true);
        }
    };
    handlers.change_number = [this, alive] {
        if (auto held = alive.lock(); held && *held) {
            report_to_page(kChangeNumberTapped);
        }
    };
    handlers.checkbox = [this, alive] {
        if (auto held = alive.lock(); held && *held && m_page) {
            Button* checkbox = m_page->checkbox();
            checkbox->set_selected(!checkbox->selected());
            report_to_page(kCheckboxTapped, checkbox->selected() ? "checked" : "unchecked");
        }
    };
    handlers.agreement = [this, alive] {
        if (auto held = alive.lock(); held && *held && m_page) {
            report_to_page(kAgreementTapped, m_page->model().privacy_one_url);
        }
    };
    m_page = std::make_shared<StandInLoginPage>(m_ui, std::move(model), number, std::move(handlers));
    // The presenter's completion reports that the page is shown.
    presenter->present(m_page, true, [this, alive] {
        if (auto held = alive.lock(); held && *held) {
            report_to_page(kPageShown, "授权页拉起成功");
        }
    });
    // A refused page ends the session with a failure and drops the stored token.
    if (m_page->presenting_screen() == nullptr) {
        // The presenter already shows something else and refused the page.
        m_page.reset();
        m_token.clear();
        report(std::exchange(m_callback, nullptr), {kPageFailed, {}, "登录页无法显示"});
    }
}

void StandInLoginKit::login_tapped() {
    if (!m_page) {
        return;
    }
    // Every tap is reported, even when the agreement is unchecked.
    report_to_page(kLoginTapped);
    if (!m_page->checkbox()->selected() || m_transfer) {
        return; // the agreement must be accepted first; a tap while asking changes nothing
    }
    m_page->start_loading();
    const bool auto_hide = m_page->model().auto_hide_login_loading;
    // Loading stops on any failure, but on success only with auto-hide; otherwise the app calls
    // hide_login_loading. The session's callback stays set, so later taps keep reporting.
    auto hand_out = [this, auto_hide](LoginKitResult result) {
        if (m_page && (auto_hide || result.resultCode != kTokenSuccess)) {
            m_page->stop_loading();
        }
        report(m_callback, std::move(result));
    };
    if (!m_token.empty()) {
        hand_out(LoginKitResult{kTokenSuccess, std::exchange(m_token, {}), "获取token成功"});
        return;
    }
    // A token is good for one sign-in: another tap asks the gateway again.
    fetch([hand_out](LoginKitResult result, std::string) { hand_out(std::move(result)); });
}

// The transfer and the timer race: a reply resets the transfer and cancels the timer, the timer
// cancels the transfer, so only one answer comes per fetch.
void StandInLoginKit::fetch(Answer answer) {
    cancel_fetch();
    http::Request request;
    request.method = http::Method::Get;
    request.url = m_carrier_url;
    request.timeout = m_timeout;
    request.max_body_bytes = kMaxJsonTextBytes;
    std::weak_ptr<bool> alive = m_alive;
    m_transfer = m_http.fetch(std::move(request), [this, alive, answer](Result<http::Response> reply) {
        if (auto held = alive.lock(); !held || !*held) {
            return;
        }
        m_transfer.reset();
        m_timer.cancel();
        if (!reply) {
            // A transport time-out maps to kTimedOut; any other transport error to kTokenFailed.
            const bool timed_out = reply.error().code == http::kErrorTimeout;
            answer({timed_out ? kTimedOut : kTokenFailed, {}, "运营商网关：" + reply.error().message}, {});
            return;
        }
        // The body must be a JSON object with a non-empty "token"; "number" is optional and
        // defaults to empty.
        const auto body = parse_json_container(reply->body);
        const auto token = body && body->is_object() ? json_text(*body, "token") : std::nullopt;
        if (!token || token->empty()) {
            answer({kTokenFailed, {}, "运营商网关的回答里没有token"}, {});
            return;
        }
        answer({kTokenSuccess, *token, {}}, json_text(*body, "number").value_or(""));
    });
    // The loop's own clock decides the time-out, so that it holds whatever the transport does.
    m_timer = Timer(m_ui.loop(), m_timeout.count(), Repeat::No, [this, alive, answer] {
        if (auto held = alive.lock(); !held || !*held) {
            return;
        }
        cancel_fetch();
        answer({kTimedOut, {}, "运营商网关没有及时回答"}, {});
    });
}

void StandInLoginKit::cancel_fetch() {
    m_timer.cancel();
    if (m_transfer) {
        m_http.cancel(*m_transfer);
        m_transfer.reset();
    }
}

// Ends the session whatever its state: fetch, token and callback go first, then the page is moved
// out so page() returns null and a second call only posts the completion.
void StandInLoginKit::dismiss_login_page(bool animated, Task completion) {
    cancel_fetch();
    m_token.clear();
    m_callback = nullptr;
    std::weak_ptr<bool> alive = m_alive;
    auto finish = [alive, completion = std::move(completion)] {
        if (auto held = alive.lock(); held && *held && completion) {
            completion();
        }
    };
    auto page = std::move(m_page);
    // Without a presented page the completion is posted rather than run inside this call.
    if (!page || page->presenting_screen() == nullptr) {
        m_ui.loop().post(finish);
        return;
    }
    page->dismiss(animated, finish);
}

void StandInLoginKit::hide_login_loading() {
    if (m_page) {
        m_page->stop_loading();
    }
}

} // namespace vz
