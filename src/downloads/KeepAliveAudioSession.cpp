#include "downloads/KeepAliveAudioSession.h"

#include "base/Log.h"
#include "platform/device/AudioSession.h"

namespace vz {

void setupAudioSession(AudioSession& session) {
    if (auto set = session.set_category(AudioCategory::Playback, AudioCategoryOption::MixWithOthers); !set) {
        logf("Error setCategory AVAudioSession: %s", set.error().message.c_str());
    }
    // Whether other audio is playing: the desktop session does not say, so it reads as none.
    logf("%d", 0);
    if (auto activated = session.set_active(true); !activated) {
        logf("Error activating AVAudioSession: %s", activated.error().message.c_str());
    }
}

} // namespace vz
