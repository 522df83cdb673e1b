#pragma once

namespace vz {

// An audio player for one file that can repeat it: a number of loops of -1 repeats without end.
class LoopingAudioPlayer {
public:
    virtual ~LoopingAudioPlayer() = default;

    [[nodiscard]] virtual bool prepare_to_play() = 0;
    [[nodiscard]] virtual int number_of_loops() const = 0;
    virtual void set_number_of_loops(int loops) = 0;
    [[nodiscard]] virtual float volume() const = 0;
    virtual void set_volume(float volume) = 0;
    [[nodiscard]] virtual bool play() = 0;
    // Pause keeps the position; stop goes back to the start.
    virtual void pause() = 0;
    virtual void stop() = 0;
    [[nodiscard]] virtual bool is_playing() const = 0;
};

} // namespace vz
