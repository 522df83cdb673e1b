#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vz {

// The MIME type of the video container that a file's first bytes begin, as FFmpeg's probe tells it
// from the bytes alone ("video/mp4" for the MP4 family, "video/x-matroska", ...); nothing when the
// probe is not sure or finds no container that renderers take as video.
[[nodiscard]] std::optional<std::string> video_type_of_bytes(std::string_view first_bytes);

} // namespace vz
