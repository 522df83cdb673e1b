#pragma once

#include "base/EventLoop.h"
#include "platform/media/CaptureSession.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

struct AVFormatContext;
struct AVCodecContext;

namespace vz {

// The camera on the media stack: a V4L2 device (or a media file, played in a loop at its own
// pace) read and decoded on a worker thread. Every picture goes to the preview; while the QR
// output is added, each picture's grey plane is searched for QR codes and what is found is
// posted to the main loop. Stopping joins the worker; destroying the session stops it.
class CameraCaptureSession final : public CaptureSession {
public:
    CameraCaptureSession(EventLoop& loop, std::string camera = default_camera());
    ~CameraCaptureSession() override;
    CameraCaptureSession(const CameraCaptureSession&) = delete;
    CameraCaptureSession& operator=(const CameraCaptureSession&) = delete;

    [[nodiscard]] Result<void> open_input() override;
    [[nodiscard]] bool add_input() override;
    [[nodiscard]] bool add_qr_output() override;
    void start_running() override;
    void stop_running() override;
    [[nodiscard]] bool is_running() const override { return m_running; }
    [[nodiscard]] std::shared_ptr<MediaRenderView> preview() const override { return m_preview; }

    [[nodiscard]] const std::string& camera() const { return m_camera; }

private:
    // Lets posted reports find out whether the session still exists.
    struct Anchor {
        CameraCaptureSession* session{nullptr};
    };
    struct Input;

    void capture_main(std::uint64_t generation) noexcept;
    void capture_loop(std::uint64_t generation);
    void deliver(std::vector<MetadataObject> objects, std::uint64_t generation);

    EventLoop& m_loop;
    std::string m_camera;
    std::shared_ptr<Anchor> m_anchor;
    std::shared_ptr<MediaRenderView> m_preview;
    std::unique_ptr<Input> m_input;
    bool m_input_added{false};
    std::atomic<bool> m_scanning{false};
    bool m_running{false};
    std::uint64_t m_generation{0};
    std::atomic<bool> m_stop{false};
    std::thread m_worker;
};

} // namespace vz
