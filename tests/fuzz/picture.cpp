// Bytes that the service names as its splash picture: the header read, the limits applied and
// the picture decoded and scaled as the splash page gets it.
#include "FuzzCheck.h"
#include "platform/media/PictureLoader.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // Small limits keep each run quick; the checks are the same.
    const vz::PictureLoader::Limits limits{1024 * 1024, 512 * 512};
    const auto picture = vz::PictureLoader::decode(bytes, vz::Size{120, 90}, limits);
    if (!picture) {
        return 0;
    }
    FUZZ_CHECK(picture->format() == "png");
    const vz::Size shown = picture->size();
    FUZZ_CHECK(shown.width >= 1 && shown.height >= 1);
    FUZZ_CHECK(shown.width * shown.height <= 512 * 512);
    return 0;
}
