// Hex text decoded as UTF-8 text by the shared helpers.
#include "FuzzCheck.h"
#include "base/Text.h"
#include "downloads/tools.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view hex(reinterpret_cast<const char*>(data), size);
    if (const auto text = vz::tools::stringFromHexString(hex)) {
        // Two hex digits make at most one byte, so eight digits can decode to four characters at
        // most.
        FUZZ_CHECK(text->size() <= hex.size() / 2);
        // Any decoded text must hold no NUL byte and must be valid UTF-8.
        FUZZ_CHECK(text->find('\0') == std::string_view::npos);
        FUZZ_CHECK(vz::is_valid_utf8(*text));
    }
    return 0;
}
