// A big file's record file as read back at launch: whatever reads must write back the same way.
#include "FuzzCheck.h"
#include "downloads/bigFileData.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto file = vz::bigFileData::from_record_text("0123456789abcdef0123456789abcdef", text);
    if (!file) {
        return 0;
    }
    FUZZ_CHECK(!file->partFiles().empty());
    const auto again = vz::bigFileData::from_record_text(file->key(), file->record_text());
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->fullSize() == file->fullSize());
    FUZZ_CHECK(again->partFiles() == file->partFiles());
    return 0;
}
