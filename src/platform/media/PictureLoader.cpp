/*
 * Fetches a picture over HTTP and decodes it off the main thread into a scaled image. load()
 * starts a streamed transfer whose handlers collect bytes up to max_bytes. On completion the bytes
 * go to the decoder WorkerQueue, and each result is posted to the main loop. There the completion
 * runs only if its id is still in the shared Loads map, which cancel and the destructor empty. A
 * completion runs at most once, since its entry is erased before it is called.
 */
#include "platform/media/PictureLoader.h"

#include "base/Log.h"
#include "platform/device/WorkerQueue.h"
#include "platform/media/MediaHandles.h"
#include "platform/media/MediaImage.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

namespace vz {
namespace {

// Only these three header formats get a decoder; any other fails as no picture.
std::optional<AVCodecID> decoder_of(const std::string& format) {
    if (format == "png") {
        return AV_CODEC_ID_PNG;
    }
    if (format == "jpeg") {
        return AV_CODEC_ID_MJPEG;
    }
    if (format == "gif") {
        return AV_CODEC_ID_GIF;
    }
    return std::nullopt;
}

// Sends the bytes as one packet, then a flush, then receives once, so an animated GIF yields only
// its first frame.
Result<FramePtr> decode_first_frame(const std::string& bytes, AVCodecID codec_id, std::int64_t max_pixels) {
    const AVCodec* codec = avcodec_find_decoder(codec_id);
    if (codec == nullptr) {
        return Error{PictureLoader::kErrorUndecodable, "no decoder for the picture"};
    }
    CodecContextPtr context(avcodec_alloc_context3(codec));
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    // Inputs over INT32_MAX bytes are refused, since the packet size is an int.
    if (!context || !packet || !frame || bytes.size() > static_cast<std::size_t>(INT32_MAX) ||
        av_new_packet(packet.get(), static_cast<int>(bytes.size())) < 0) {
        return Error{PictureLoader::kErrorUndecodable, "out of memory"};
    }
    // The decoder checks every frame it is about to allocate against this, whatever the header
    // that was looked at beforehand said.
    context->max_pixels = max_pixels;
    context->thread_count = 1;
    if (const int ret = avcodec_open2(context.get(), codec, nullptr); ret < 0) {
        return Error{PictureLoader::kErrorUndecodable, "decoder did not open: " + av_error_text(ret)};
    }
    std::copy(bytes.begin(), bytes.end(), packet->data);
    int ret = avcodec_send_packet(context.get(), packet.get());
    if (ret >= 0) {
        // Decoders that hold a frame back give it up at the end of the stream.
        ret = avcodec_send_packet(context.get(), nullptr);
    }
    if (ret >= 0) {
        ret = avcodec_receive_frame(context.get(), frame.get());
    }
    // A failure of any of the three steps, including no frame after the flush, ends as
    // undecodable.
    if (ret < 0) {
        return Error{PictureLoader::kErrorUndecodable, "picture does not decode: " + av_error_text(ret)};
    }
    return frame;
}

} // namespace

PictureLoader::PictureLoader(EventLoop& loop, http::HttpClient& http) : PictureLoader(loop, http, Limits{}) {}

PictureLoader::PictureLoader(EventLoop& loop, http::HttpClient& http, Limits limits)
    : m_loop(loop), m_http(http), m_limits(limits), m_loads(std::make_shared<Loads>()),
      m_decoder(std::make_unique<WorkerQueue>("picture decoder")) {}

// Entries dropped here never get their completion called.
PictureLoader::~PictureLoader() {
    // No handler of a cancelled transfer runs any more, so none of them reaches the decoder,
    // which finishes what it holds before it goes.
    for (const auto& [id, load] : *m_loads) {
        m_http.cancel(load.transfer);
    }
    m_loads->clear();
}

PictureLoader::LoadId PictureLoader::load(const std::string& url, Size cover,
                                          std::chrono::milliseconds timeout, Completion completion) {
    const LoadId id = m_next_id++;
    // Runs on any thread; the load is looked up on the main loop, where a cancel may have ended it.
    auto report = [&loop = m_loop, loads = std::weak_ptr<Loads>(m_loads), id](Result<Image> picture) {
        loop.post([loads, id, picture = std::move(picture)] {
            const auto alive = loads.lock();
            if (!alive) {
                return;
            }
            const auto found = alive->find(id);
            if (found == alive->end()) {
                return;
            }
            // Moved out and erased before the call, so the completion can start or cancel loads
            // without meeting its own entry.
            const Completion done = std::move(found->second.completion);
            alive->erase(found);
            done(picture);
        });
    };

    // The transfer's handlers run one after another on the client's worker thread.
    struct Received {
        std::string bytes;
        std::optional<Error> refusal;
    };
    // Shared by the three handlers. A refusal stored by on_response or on_data is reported ahead
    // of the transfer's own result.
    auto received = std::make_shared<Received>();
    const Limits limits = m_limits;
    WorkerQueue* decoder = m_decoder.get();

    http::Request request;
    request.url = url;
    request.timeout = timeout;
    http::HttpClient::StreamHandlers handlers;
    handlers.on_response = [received](const http::Response& head) {
        if (!head.success()) {
            received->refusal = Error{http::kErrorHttpStatus, strprintf("HTTP status %ld", head.status)};
            // Returning false ends the transfer, and on_complete reports the stored status error.
            return false;
        }
        return true;
    };
    handlers.on_data = [received, limits](std::string_view chunk) {
        // Written as a subtraction, since bytes never exceed max_bytes, so it cannot wrap.
        // Example: max 10, 8 held, a chunk of 3 is more than 2 and is refused.
        if (chunk.size() > limits.max_bytes - received->bytes.size()) {
            received->refusal =
                Error{kErrorTooLarge, strprintf("picture of more than %zu bytes", limits.max_bytes)};
            return false;
        }
        received->bytes.append(chunk);
        return true;
    };
    handlers.on_complete = [received, limits, cover, decoder, report](Result<void> result) {
        if (received->refusal) {
            report(*received->refusal);
            return;
        }
        if (!result) {
            report(result.error());
            return;
        }
        // Moves the collected bytes out of the shared state; the decoding runs on the decoder
        // queue, not the client's thread.
        decoder->post([bytes = std::move(received->bytes), cover, limits, report] {
            report(decode(bytes, cover, limits));
        });
    };
    const http::TransferId transfer = m_http.stream(std::move(request), std::move(handlers));
    m_loads->emplace(id, Load{transfer, std::move(completion)});
    return id;
}

// Unknown or already-finished ids are ignored; once erased, a load's completion never runs, even
// if its result is already posted.
void PictureLoader::cancel(LoadId id) {
    const auto found = m_loads->find(id);
    if (found == m_loads->end()) {
        return;
    }
    m_http.cancel(found->second.transfer);
    m_loads->erase(found);
}

Result<Image> PictureLoader::decode(const std::string& bytes, Size cover, const Limits& limits) {
    // Only the header is read here: format and pixel size.
    const auto header = Image::from_bytes(bytes);
    const auto codec = header ? decoder_of(header->format()) : std::nullopt;
    if (!codec) {
        return Error{kErrorNoPicture, "no picture"};
    }
    const Size size = header->size();
    // Multiplied in doubles, so the product cannot overflow; e.g. 5000x5000 is 25,000,000 pixels
    // against max_pixels.
    if (size.width * size.height > static_cast<double>(limits.max_pixels)) {
        return Error{kErrorTooLarge, strprintf("picture of %.0fx%.0f pixels", size.width, size.height)};
    }
    auto frame = decode_first_frame(bytes, *codec, limits.max_pixels);
    if (!frame) {
        return frame.error();
    }
    const AVFrame& decoded = **frame;
    // Scaled to cover the screen's box at one picture pixel per screen pixel, never enlarged.
    double scale = std::max(cover.width / decoded.width, cover.height / decoded.height);
    if (!(scale > 0 && scale < 1)) {
        scale = 1;
    }
    MediaImage image;
    // Rounded, and each side is kept at least 1 pixel.
    image.width = std::max(1, static_cast<int>(std::lround(decoded.width * scale)));
    image.height = std::max(1, static_cast<int>(std::lround(decoded.height * scale)));
    // Packed RGBA, 4 bytes a pixel, matching the one plane and stride of width*4 given to
    // sws_scale.
    image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    const ScalerPtr scaler(
        sws_getContext(decoded.width, decoded.height, static_cast<AVPixelFormat>(decoded.format), image.width,
                       image.height, AV_PIX_FMT_RGBA, SWS_AREA, nullptr, nullptr, nullptr));
    if (!scaler) {
        return Error{kErrorUndecodable, strprintf("no conversion from pixel format %d", decoded.format)};
    }
    std::uint8_t* planes[4] = {image.rgba.data(), nullptr, nullptr, nullptr};
    int strides[4] = {image.width * 4, 0, 0, 0};
    // sws_scale returns the height of the output written; anything but the full height is a
    // failure.
    if (sws_scale(scaler.get(), decoded.data, decoded.linesize, 0, decoded.height, planes, strides) !=
        image.height) {
        return Error{kErrorUndecodable, "picture conversion failed"};
    }
    // Re-encoded as PNG and read back, so every picture comes out as a PNG at the scaled size,
    // whatever its source format.
    auto png = image.png();
    if (!png) {
        return Error{kErrorUndecodable, png.error().message};
    }
    auto picture = Image::from_bytes(std::move(*png));
    if (!picture) {
        return Error{kErrorUndecodable, "encoded picture unreadable"};
    }
    return std::move(*picture);
}

} // namespace vz
