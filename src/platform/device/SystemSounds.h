#pragma once

#include <cstdint>

namespace vz {

// Short system sounds by number, such as 1520, the light tap of a long press.
class SystemSounds {
public:
    virtual ~SystemSounds() = default;

    virtual void play(std::uint32_t sound_id) = 0;
};

} // namespace vz
