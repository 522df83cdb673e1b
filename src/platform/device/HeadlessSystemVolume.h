#pragma once

#include "platform/device/SystemVolume.h"

#include <vector>

namespace vz {

// A volume that a test reads back and changes "from outside".
class HeadlessSystemVolume : public SystemVolume {
public:
    explicit HeadlessSystemVolume(float value = 0.5f, float maximum = 1.0f);

    [[nodiscard]] float value() const override { return m_value; }
    [[nodiscard]] float maximum() const override { return m_maximum; }
    void set_value(float value) override;

    // The user pressed a volume key.
    void change_externally(float value);
    // Every value the app set, in order.
    [[nodiscard]] const std::vector<float>& sets() const { return m_sets; }

private:
    float m_value;
    float m_maximum;
    std::vector<float> m_sets;
};

} // namespace vz
