/*
 * Keeps one process-wide volume in an atomic, so the audio callback reads it without taking a
 * lock.
 */
#include "platform/media/AppOutputVolume.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace vz {
namespace {

std::atomic<float> g_volume{1.0F};

} // namespace

void set_app_output_volume(float volume) {
    if (std::isnan(volume)) {
        return;
    }
    g_volume.store(std::clamp(volume, 0.0F, 1.0F));
}

float app_output_volume() {
    return g_volume.load();
}

} // namespace vz
