#pragma once

#include "base/Result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vz {

// A still picture: packed RGBA rows of width * 4 bytes.
struct MediaImage {
    int width{0};
    int height{0};
    std::vector<std::uint8_t> rgba;

    // The picture as a PNG file's bytes.
    [[nodiscard]] Result<std::string> png() const;
};

} // namespace vz
