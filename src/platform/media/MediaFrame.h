#pragma once

#include "platform/media/PictureOrientation.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct AVFrame;

namespace vz {

// One decoded picture. It keeps the decoder's own planes and turns them into RGBA only when
// somebody looks, so frames that are never drawn cost no conversion.
class MediaFrame {
public:
    // Takes a new reference to the decoder's frame, to be shown turned as `orientation` says;
    // nothing when it cannot.
    [[nodiscard]] static std::shared_ptr<MediaFrame> from_decoded(const AVFrame* frame, double pts,
                                                                  PictureOrientation orientation = {});

    // Only from_decoded() can name the key.
    class Key {
        friend class MediaFrame;
        Key() = default;
    };
    explicit MediaFrame(Key) {}
    ~MediaFrame();
    MediaFrame(const MediaFrame&) = delete;
    MediaFrame& operator=(const MediaFrame&) = delete;

    // The upright picture's size.
    [[nodiscard]] int width() const { return m_orientation.apply(m_decoded).width; }
    [[nodiscard]] int height() const { return m_orientation.apply(m_decoded).height; }
    // Presentation time in seconds.
    [[nodiscard]] double pts() const { return m_pts; }
    // Packed RGBA rows of width * 4 bytes, upright, converted on first use; empty when conversion fails.
    // Safe from any thread.
    [[nodiscard]] const std::vector<std::uint8_t>& rgba() const;

private:
    struct FrameDeleter {
        void operator()(AVFrame* frame) const noexcept;
    };

    std::unique_ptr<AVFrame, FrameDeleter> m_frame;
    MediaSize m_decoded;
    PictureOrientation m_orientation;
    double m_pts{0};
    mutable std::once_flag m_converted;
    mutable std::vector<std::uint8_t> m_rgba;
};

} // namespace vz
