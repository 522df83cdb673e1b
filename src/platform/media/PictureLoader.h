#pragma once

#include "base/EventLoop.h"
#include "base/Result.h"
#include "platform/http/HttpClient.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace vz {

class WorkerQueue;

// Fetches a picture named by the network and makes it fit to show, away from the main loop: the
// reply is cut off past a byte limit, the pixel size is read from the header before anything is
// decoded, a picture with more pixels than the limit is refused, and the rest is decoded and
// scaled down to what the screen needs on a worker thread. Completions run on the main loop.
class PictureLoader {
public:
    struct Limits {
        // Longest reply taken; a picture that a screen shows is far smaller.
        std::size_t max_bytes{8 * 1024 * 1024};
        // Largest picture decoded, in pixels (4096 x 4096, 64 MiB as RGBA).
        std::int64_t max_pixels{4096LL * 4096};
    };

    enum ErrorCode : int {
        kErrorTooLarge = 40,    // more bytes or pixels than the limits allow
        kErrorNoPicture = 41,   // bytes of no format we know (PNG, JPEG, GIF)
        kErrorUndecodable = 42, // a header we know over data that does not decode
    };

    using LoadId = std::uint64_t;
    using Completion = std::function<void(Result<Image> picture)>;

    PictureLoader(EventLoop& loop, http::HttpClient& http);
    PictureLoader(EventLoop& loop, http::HttpClient& http, Limits limits);
    // Stops every load; no completion runs afterwards.
    ~PictureLoader();
    PictureLoader(const PictureLoader&) = delete;
    PictureLoader& operator=(const PictureLoader&) = delete;

    // Fetches the picture and scales it down to the smallest size that still covers `cover`
    // (pixels) at full sharpness; smaller pictures stay as they are. The completion gets a PNG,
    // or an http::ErrorCode or one of ours. Main loop only.
    LoadId load(const std::string& url, Size cover, std::chrono::milliseconds timeout, Completion completion);
    // No completion of the load runs after this. Unknown or finished ids are ignored.
    void cancel(LoadId id);

    // The decoding step alone, on the calling thread: what load() does with the bytes it fetched.
    [[nodiscard]] static Result<Image> decode(const std::string& bytes, Size cover, const Limits& limits);

private:
    struct Load {
        http::TransferId transfer{0};
        Completion completion;
    };
    using Loads = std::map<LoadId, Load>;

    EventLoop& m_loop;
    http::HttpClient& m_http;
    Limits m_limits;
    LoadId m_next_id{1};
    // Main loop only; the workers' reports find it through a weak pointer.
    std::shared_ptr<Loads> m_loads;
    std::unique_ptr<WorkerQueue> m_decoder;
};

} // namespace vz
