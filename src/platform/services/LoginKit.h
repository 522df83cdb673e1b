#pragma once

#include "base/EventLoop.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/InterfaceOrientation.h"

#include <chrono>
#include <functional>
#include <string>

namespace vz {

class Screen;
class View;

// One report of the login kit.
struct LoginKitResult {
    std::string resultCode;
    // With kTokenSuccess only.
    std::string token;
    // What the kit says about it, for the log.
    std::string msg;

    // Every entry for the log, the token masked.
    [[nodiscard]] std::string description() const;
};

// Where the kit has put its own views on its page, for the app's layout hook.
struct LoginPageFrames {
    Size screen;
    Rect nav;
    Rect logo;
    Rect slogan;
    Rect number;
    Rect login_button;
    Rect change_button;
    Rect privacy;
};

// How the app customises the kit's login page.
struct LoginPageModel {
    OrientationMask orientations{OrientationMasks::All};
    // Whether the kit hides its loading indicator by itself once the token is out.
    bool auto_hide_login_loading{true};
    Color nav_color{Color::white()};
    std::string nav_title;
    Color nav_title_color{Color::black()};
    double nav_title_font_size{17};
    // A resource image name.
    std::string logo_image;
    bool slogan_hidden{false};
    std::string login_button_text{"一键登录"};
    // The logo's frame from the screen's size, the size of the view that holds the logo and the
    // frame that the kit proposes; without it the kit's frame stays.
    std::function<Rect(Size screen, Size super_view, Rect proposed)> logo_frame;
    bool privacy_checked{false};
    bool change_button_hidden{false};
    // The first agreement link under the login button.
    std::string privacy_one_title;
    std::string privacy_one_url;
    // Adds the app's own views to the page's view.
    std::function<void(View& page)> custom_views;
    // Lays the app's views out once the kit has laid out its own, on every layout pass.
    std::function<void(const LoginPageFrames& frames)> custom_views_layout;
};

// The carriers' one-click phone-number login. Main loop only; every callback runs on the
// main loop, never inside the call that asked for it, and none after the kit is gone.
class LoginKit {
public:
    using Callback = std::function<void(const LoginKitResult& result)>;

    static constexpr const char* kTokenSuccess = "600000";
    static constexpr const char* kPageShown = "600001";
    static constexpr const char* kPageFailed = "600002";
    static constexpr const char* kNoCellularData = "600008";
    static constexpr const char* kTokenFailed = "600011";
    static constexpr const char* kTimedOut = "600015";
    static constexpr const char* kNoKey = "600017";
    static constexpr const char* kUserCancelled = "700000";
    static constexpr const char* kChangeNumberTapped = "700001";
    static constexpr const char* kLoginTapped = "700002";
    static constexpr const char* kCheckboxTapped = "700003";
    static constexpr const char* kAgreementTapped = "700004";

    virtual ~LoginKit() = default;

    // Initialises the kit with the app's key.
    virtual void init_with_key(const std::string& key, Callback completion) = 0;
    [[nodiscard]] virtual std::string version() const = 0;
    // Gets the login page ready ahead of time.
    virtual void accelerate_login_page(std::chrono::milliseconds timeout, Callback completion) = 0;
    // Shows the login page over the screen and reports through the callback, several times:
    // page shown, events on the page, the token, or a failure.
    virtual void get_login_token(Screen& over, LoginPageModel model, std::chrono::milliseconds timeout,
                                 Callback callback) = 0;
    // Dismisses the login page; the completion runs once it is gone (at once without a page).
    virtual void dismiss_login_page(bool animated, Task completion = {}) = 0;
    virtual void hide_login_loading() = 0;
};

} // namespace vz
