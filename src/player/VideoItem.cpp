/*
 * Reads a VideoInput from JSON; a missing key or a value that is not an object leaves url empty
 * and kbps at zero.
 */
#include "player/VideoItem.h"

namespace vz {

VideoInput VideoInput::from_json(const Json& object) {
    VideoInput input;
    if (!object.is_object()) {
        return input;
    }
    if (auto url = object.find("url"); url != object.end() && url->is_string()) {
        input.url = url->get<std::string>();
    }
    if (auto kbps = object.find("kbps"); kbps != object.end()) {
        input.kbps = json_integer(*kbps);
    }
    return input;
}

} // namespace vz
