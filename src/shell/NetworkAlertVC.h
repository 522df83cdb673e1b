#pragma once

#include "platform/ui/Screen.h"

#include <functional>
#include <memory>

namespace vz {

class Button;
class Control;
class ImageView;

// A continue-or-cancel popup. cancelBlock hears the choice: false for continue, true for cancel.
class NetworkAlertVC : public Screen {
public:
    static constexpr const char* kClassName = "NetworkAlertVC";

    explicit NetworkAlertVC(UiContext& ui);

    std::function<void(bool cancelled)> cancelBlock;

    void onContinue(Control* sender);
    void onCancel(Control* sender);

    // The views of the interface, once loaded.
    [[nodiscard]] ImageView* background() const { return m_background.lock().get(); }
    [[nodiscard]] Button* continueButton() const { return m_continueButton.lock().get(); }
    [[nodiscard]] Button* cancelButton() const { return m_cancelButton.lock().get(); }

    void load_view() override;
    void view_did_load() override;
    // The cancel button.
    bool back_action() override {
        onCancel(nullptr);
        return true;
    }

private:
    std::weak_ptr<ImageView> m_background;
    std::weak_ptr<Button> m_continueButton;
    std::weak_ptr<Button> m_cancelButton;
};

} // namespace vz
