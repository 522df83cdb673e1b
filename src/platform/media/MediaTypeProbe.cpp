#include "platform/media/MediaTypeProbe.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

namespace vz {
namespace {

// Demuxers by the first of their names, with the type that renderers know them by.
constexpr std::pair<std::string_view, const char*> kVideoTypes[] = {
    {"mov", "video/mp4"},
    {"matroska", "video/x-matroska"},
    {"mpegts", "video/mp2t"},
    {"avi", "video/x-msvideo"},
    {"flv", "video/x-flv"},
    {"asf", "video/x-ms-asf"},
    {"mpeg", "video/mpeg"},
    {"ogg", "video/ogg"},
    {"rm", "application/vnd.rn-realmedia-vbr"},
};

} // namespace

std::optional<std::string> video_type_of_bytes(std::string_view first_bytes) {
    first_bytes = first_bytes.substr(0, INT_MAX - AVPROBE_PADDING_SIZE);
    // The probe may read up to its padding past the bytes, which must be zeros.
    std::vector<unsigned char> buffer(first_bytes.size() + AVPROBE_PADDING_SIZE, 0);
    std::copy(first_bytes.begin(), first_bytes.end(), buffer.begin());
    AVProbeData probe{};
    probe.filename = "";
    probe.buf = buffer.data();
    probe.buf_size = static_cast<int>(first_bytes.size());
    int score = 0;
    const AVInputFormat* format = av_probe_input_format3(&probe, 1, &score);
    // At or below this score FFmpeg itself reads on before it trusts the answer.
    if (format == nullptr || format->name == nullptr || score <= AVPROBE_SCORE_RETRY) {
        return std::nullopt;
    }
    std::string_view name = format->name;
    name = name.substr(0, name.find(','));
    for (const auto& [demuxer, type] : kVideoTypes) {
        if (name == demuxer) {
            return type;
        }
    }
    return std::nullopt;
}

} // namespace vz
