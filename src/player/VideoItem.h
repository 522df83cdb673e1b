#pragma once

#include "base/Json.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vz {

// The records that describe a video item with the settings of the optional player helpers.

struct VideoSprite {
    std::int64_t row{0};
    std::int64_t column{0};
    double thumbnailDuration{0};
    std::vector<std::string> imageList;
};

struct VideoIO {
    bool demoEnable{false};
};

struct VRInfo {
    std::int64_t projectionMode{0};
    std::int64_t displayMode{0};
    std::int64_t interactiveMode{0};
    bool pinchEnabled{false};
};

struct VideoInput {
    std::string url;
    std::int64_t kbps{0};

    // Fills the fields it knows from an object; other keys are ignored.
    [[nodiscard]] static VideoInput from_json(const Json& object);
};

struct VideoMutiBitrate {
    // 1: one stream URL per bitrate; 2: one master playlist; others: no switching.
    std::int64_t inputType{0};
    bool adaptive{false};
    std::vector<VideoInput> inputList;
};

struct VideoItem {
    std::string img;
    std::string title;
    std::string detail;
    std::string url;
    std::string token;
    std::shared_ptr<VideoSprite> sprite;
    std::shared_ptr<VideoIO> io;
    std::shared_ptr<VRInfo> vrinfo;
    std::shared_ptr<VideoMutiBitrate> mutiBitrate;
};

} // namespace vz
