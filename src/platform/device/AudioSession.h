/*
 * Declares the audio session interface: a category with option bits, and whether the session is
 * active; the setters return a Result so that a refusal reaches the caller.
 */
#pragma once

#include "base/Result.h"

namespace vz {

enum class AudioCategory { SoloAmbient, Ambient, Playback, PlayAndRecord };

using AudioCategoryOptions = unsigned;

// Options are bits to be or-ed together: MixWithOthers | DuckOthers is 3, and None is 0.
struct AudioCategoryOption {
    static constexpr AudioCategoryOptions None = 0;
    static constexpr AudioCategoryOptions MixWithOthers = 1u << 0;
    static constexpr AudioCategoryOptions DuckOthers = 1u << 1;
};

// The app's one audio session, shared by everything that plays sound.
class AudioSession {
public:
    virtual ~AudioSession() = default;

    [[nodiscard]] virtual Result<void> set_category(AudioCategory category, AudioCategoryOptions options) = 0;
    [[nodiscard]] virtual AudioCategory category() const = 0;
    [[nodiscard]] virtual AudioCategoryOptions options() const = 0;
    [[nodiscard]] virtual Result<void> set_active(bool active) = 0;
    [[nodiscard]] virtual bool active() const = 0;
};

} // namespace vz
