#pragma once

#include "platform/ui/View.h"

#include <functional>

namespace vz {

// A plain view that hands its layout pass to its owner: the root view of the container screens.
class LayoutView : public View {
public:
    explicit LayoutView(Rect frame = {}) : View(frame) {}

    std::function<void()> on_layout_subviews;

protected:
    void layout_subviews() override {
        if (on_layout_subviews) {
            on_layout_subviews();
        }
    }
};

} // namespace vz
