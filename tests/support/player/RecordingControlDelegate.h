#pragma once

#include "player/PlayerControlDelegate.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vz::test {

// A PlayerControlDelegate that records each request as a line ("play", "seek 350.0",
// "playbackRate 2.9") and answers from fields the test sets.
class RecordingControlDelegate : public PlayerControlDelegate {
public:
    std::vector<std::string> calls;
    double playable{0};
    double position{0};
    double speed{0};
    std::optional<MediaImage> frame;
    // The completion of the last download request.
    std::function<void(bool cancelled)> download_completion;

    [[nodiscard]] std::size_t count(const std::string& call) const;
    // The calls that start with the prefix.
    [[nodiscard]] std::vector<std::string> calls_of(const std::string& prefix) const;

    bool hasPrevious() override { return false; }
    bool hasNext() override { return false; }
    void play() override;
    void playPrevious() override;
    void playNext() override;
    void download(std::function<void(bool cancelled)> completion) override;
    void seek(double seconds) override;
    void render(double seconds) override;
    void realtimeVariable(double& playable_out, double& position_out, double& speed_out) override;
    void scale(std::int64_t mode) override;
    void playbackRate(float rate) override;
    void changeBitrate(std::int64_t index) override;
    std::optional<MediaImage> snapshot() override;
    void controlStop() override;
    void playIfNotPlaying() override;
};

} // namespace vz::test
