#pragma once

#include "platform/device/SystemSounds.h"

#include <vector>

namespace vz {

// Remembers the sounds played, in order.
class HeadlessSystemSounds : public SystemSounds {
public:
    void play(std::uint32_t sound_id) override { m_played.push_back(sound_id); }

    [[nodiscard]] const std::vector<std::uint32_t>& played() const { return m_played; }

private:
    std::vector<std::uint32_t> m_played;
};

} // namespace vz
