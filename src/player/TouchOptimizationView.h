#pragma once

#include "platform/ui/View.h"

#include <memory>

namespace vz {

class PlayerProgressView;

// The controls' root view: while optimizationFlag is on, touches in the band around the
// progress control go to its slider even where other views lie on top.
class TouchOptimizationView : public View {
public:
    explicit TouchOptimizationView(Rect frame = {});

    [[nodiscard]] const std::shared_ptr<PlayerProgressView>& progressView() const { return m_progressView; }
    void setProgressView(std::shared_ptr<PlayerProgressView> view) { m_progressView = std::move(view); }
    [[nodiscard]] bool optimizationFlag() const { return m_optimizationFlag; }
    void setOptimizationFlag(bool on) { m_optimizationFlag = on; }

    [[nodiscard]] View* hit_test(Point point) override;

private:
    std::shared_ptr<PlayerProgressView> m_progressView;
    bool m_optimizationFlag{false};
};

} // namespace vz
