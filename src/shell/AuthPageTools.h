#pragma once

#include "platform/services/LoginKit.h"

#include <functional>
#include <string>

namespace vz {

// The app's customisation of the login kit's page.
struct AuthPageTools {
    // An action sent to a target by name, as a control's target/action wiring keeps it.
    struct Selector {
        std::string name;
        std::function<void()> run;
    };

    // A full-screen portrait page: the app's logo, "本机号码一键登陆", the user agreement at
    // main_host + "xy", and an extra button titled Button1Title that sends selector1 to
    // target1, with a note under the login button.
    [[nodiscard]] static LoginPageModel buildFullScreenPortraitModelWithButton1Title(
        const std::string& Button1Title, const void* target1, Selector selector1, const std::string& main_host);
};

} // namespace vz
