#pragma once

#include "platform/media/CaptureSession.h"
#include "platform/ui/Screen.h"
#include "shell/scanDelegate.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vz {

class Control;
class DeviceScreen;
class ImageView;
class MediaSurfaceView;

// The QR scanner: shows the camera's picture, stops at the first QR code it sees, marks the
// code's place with a circle, closes itself and hands the code's text to its delegate.
class scanViewController : public Screen {
public:
    static constexpr const char* kClassName = "scanViewController";

    struct Services {
        // The camera session, made when the view loads.
        std::function<std::unique_ptr<CaptureSession>()> open_camera;
        // The main screen, whose bounds place the circle; without one, the window's bounds.
        const DeviceScreen* main_screen{nullptr};
    };

    scanViewController(UiContext& ui, Services services);
    // The camera stops with the scanner.
    ~scanViewController() override;

    [[nodiscard]] std::shared_ptr<scanDelegate> delegate() const { return m_delegate.lock(); }
    void set_delegate(std::weak_ptr<scanDelegate> delegate) { m_delegate = std::move(delegate); }

    [[nodiscard]] CaptureSession* session() const { return m_session.get(); }
    [[nodiscard]] MediaSurfaceView* previewLayer() const { return m_previewLayer.get(); }
    [[nodiscard]] View* main_view() const { return m_main_view.lock().get(); }
    [[nodiscard]] View* nav() const { return m_nav.lock().get(); }
    [[nodiscard]] ImageView* scan_circle() const { return m_scan_circle.lock().get(); }

    void load_view() override;
    void view_did_load() override;
    void view_did_appear(bool animated) override;
    void view_did_disappear(bool animated) override;
    void view_will_layout_subviews() override;
    // The back button.
    bool back_action() override {
        onBack(nullptr);
        return true;
    }

    // The capture session's report of the codes in one picture.
    void captureOutput(CaptureSession& output, const std::vector<MetadataObject>& didOutputMetadataObjects,
                       std::uint64_t fromConnection);
    // Queues the placing of the circle over the code.
    void show_circle(const MetadataObject& object);
    // Closes the scanner and hands the text to the delegate.
    void onResult(const std::string& text);
    // Pops the scanner; the back button's action.
    void onBack(Control* sender);

private:
    [[nodiscard]] Rect main_screen_bounds() const;
    void place_circle(const MetadataObject& object);

    Services m_services;
    std::weak_ptr<scanDelegate> m_delegate;
    std::unique_ptr<CaptureSession> m_session;
    std::shared_ptr<MediaSurfaceView> m_previewLayer;
    std::weak_ptr<View> m_main_view;
    std::weak_ptr<View> m_nav;
    std::weak_ptr<ImageView> m_scan_circle;
};

} // namespace vz
