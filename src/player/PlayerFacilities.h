#pragma once

#include "platform/ui/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vz {

class View;

// Engine facilities behind the optional player helpers: sprite thumbnails, VR rendering,
// media-source preloading and bitrate switching. The engine of this app offers none of them;
// the helpers are written against these interfaces.

// Thumbnails cut from downloaded sprite images.
class SpriteManager {
public:
    static constexpr int kStatusComplete = 3;

    virtual ~SpriteManager() = default;
    // The completion gets the success flag and an error text.
    virtual void start_download(std::function<void(bool success, const std::string& error)> completion) = 0;
    virtual void stop_download() = 0;
    [[nodiscard]] virtual int status() const = 0;
    [[nodiscard]] virtual std::shared_ptr<View> render_view() = 0;
    [[nodiscard]] virtual Size render_size() const = 0;
    virtual void render(double seconds) = 0;
};

struct SpriteSetup {
    std::int64_t row{0};
    std::int64_t column{0};
    double thumbnail_duration{0};
    std::vector<std::string> image_list;
    int max_download_threads{5};
};

class SpriteFacility {
public:
    virtual ~SpriteFacility() = default;
    [[nodiscard]] virtual std::unique_ptr<SpriteManager> make_sprite_manager(const SpriteSetup& setup) = 0;
};

struct VRSetup {
    std::int64_t projection_mode{0};
    std::int64_t display_mode{0};
    std::int64_t interactive_mode{0};
    bool pinch_enabled{false};
    std::shared_ptr<View> provider;
    bool hardware_accelerated{false};
    std::shared_ptr<View> render_on;
};

class VRRenderControl {
public:
    virtual ~VRRenderControl() = default;
    virtual void resume() = 0;
    virtual void pause() = 0;
};

class VRFacility {
public:
    virtual ~VRFacility() = default;
    [[nodiscard]] virtual std::unique_ptr<VRRenderControl> make_render_control(const VRSetup& setup) = 0;
};

// The process-wide media-source manager.
class MediaSourceFacility {
public:
    virtual ~MediaSourceFacility() = default;
    // Acts as the proxy of the engine with that id.
    virtual void become_proxy_of(std::uint64_t engine_id) = 0;
    virtual void download(const std::string& url, std::int64_t size,
                          std::function<void(bool success, const std::string& error)> completion) = 0;
    // Play-open events, with the sender's engine id; nothing to stop observing.
    virtual void observe_play_open(std::function<void(std::uint64_t sender)> observer) = 0;
};

// One item of a bitrate predictor: URL and bits per second.
struct AdaptiveItem {
    std::string url;
    std::int64_t bits_per_second{0};

    bool operator==(const AdaptiveItem&) const = default;
};

// The engine's bitrate predictor.
class AdaptiveControl {
public:
    virtual ~AdaptiveControl() = default;
    virtual void set_items(std::vector<AdaptiveItem> items) = 0;
    virtual void set_max_cache_duration(double seconds) = 0;
    virtual void set_current_cache_duration(double seconds) = 0;
    virtual void set_current_index(std::int64_t index) = 0;
    virtual void add_load_size(std::int64_t bytes, std::int64_t bits_per_second) = 0;
    // The media index of the predicted item, when there is one.
    [[nodiscard]] virtual std::optional<std::int64_t> predicted_media_index() const = 0;
};

// The engine's bitrate side, for one engine instance.
class BitrateFacility {
public:
    virtual ~BitrateFacility() = default;
    virtual void set_media_items_input_type(std::int64_t type) = 0;
    virtual void set_media_items(const std::vector<std::string>& urls) = 0;
    // Content string and bitrate of each item.
    [[nodiscard]] virtual std::vector<std::pair<std::string, std::int64_t>> media_items() const = 0;
    [[nodiscard]] virtual std::int64_t media_item_index() const = 0;
    virtual void set_media_item_index(std::int64_t index) = 0;
    virtual void set_max_cache_duration(double seconds) = 0;
    virtual void set_int_option(int group, const std::string& key, std::int64_t value) = 0;
    [[nodiscard]] virtual double download_speed() const = 0;
    [[nodiscard]] virtual double playable_duration() const = 0;
    [[nodiscard]] virtual double current_position() const = 0;
    [[nodiscard]] virtual std::unique_ptr<AdaptiveControl> make_adaptive_control() = 0;
};

} // namespace vz
