#pragma once

#include "base/Result.h"
#include "platform/media/MediaRenderView.h"
#include "platform/media/MediaTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vz {

// A code that the camera found in a picture: its decoded text, byte for byte, and its bounds
// normalised to 0..1 in the picture's own orientation (x to the right, y down).
struct MetadataObject {
    std::string stringValue;
    MediaRect bounds;
};

// A camera session that looks for QR codes. Main loop only. Set-up runs in steps, each of which
// can fail on its own: open the camera input, add it, add the QR output. Once running, the
// pictures go to preview() and the codes of each picture that has any to on_metadata, in
// reading order (top to bottom, then left to right). A report that was on its way when the
// session stopped is dropped, and none arrives after the session is gone.
class CaptureSession {
public:
    virtual ~CaptureSession() = default;

    // Main loop: the codes of one picture and the run (generation) that saw them.
    std::function<void(const std::vector<MetadataObject>& objects, std::uint64_t generation)> on_metadata;

    // Opens the camera; fails with the reason.
    [[nodiscard]] virtual Result<void> open_input() = 0;
    // Whether the session takes the opened input; true once it is added.
    [[nodiscard]] virtual bool add_input() = 0;
    // Starts looking for QR codes (and nothing else) in every picture; false when it cannot.
    [[nodiscard]] virtual bool add_qr_output() = 0;

    virtual void start_running() = 0;
    virtual void stop_running() = 0;
    [[nodiscard]] virtual bool is_running() const = 0;

    // Where the pictures go; the same surface for the session's life.
    [[nodiscard]] virtual std::shared_ptr<MediaRenderView> preview() const = 0;
};

// The camera that the app uses: the device or media file named by VEREZOD_CAMERA, else
// "/dev/video0".
[[nodiscard]] std::string default_camera();

} // namespace vz
