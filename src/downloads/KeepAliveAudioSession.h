#pragma once

namespace vz {

class AudioSession;

// Sets the shared session to playback mixed with other audio and activates it, as the
// keep-alive loops need it. Failures are logged and otherwise ignored.
void setupAudioSession(AudioSession& session);

} // namespace vz
