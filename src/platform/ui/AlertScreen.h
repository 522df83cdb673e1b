#pragma once

#include "platform/ui/Screen.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vz {

class Button;
class Label;
class ScrollView;

enum class AlertActionStyle { Default, Cancel, Destructive };

struct AlertAction {
    std::string title;
    AlertActionStyle style{AlertActionStyle::Default};
    std::function<void()> handler;
};

// A modal alert: a title, a message and its actions as buttons, in the order they were added.
// The texts wrap, and the alert grows to show them whole up to the window's height; beyond that
// they scroll. Choosing an action dismisses the alert and runs the action's handler once the
// alert is gone.
class AlertScreen : public Screen {
public:
    AlertScreen(UiContext& ui, std::string title, std::string message);

    void add_action(std::string title, AlertActionStyle style, std::function<void()> handler = {});
    [[nodiscard]] const std::vector<AlertAction>& actions() const { return m_actions; }
    [[nodiscard]] const std::string& message() const { return m_message; }
    // The button of an action, once the view has loaded.
    [[nodiscard]] Button* action_button(std::size_t index);
    // What a tap on the action's button does. Only the first choice counts.
    void choose(std::size_t index);
    // The cancel action, when the alert has one.
    bool back_action() override;

    void load_view() override;

private:
    void layout();

    std::string m_message;
    std::vector<AlertAction> m_actions;
    std::shared_ptr<View> m_box;
    std::shared_ptr<ScrollView> m_texts;
    std::shared_ptr<Label> m_title_label;
    std::shared_ptr<Label> m_message_label;
    std::vector<std::shared_ptr<Button>> m_buttons;
    bool m_chosen{false};
};

} // namespace vz
