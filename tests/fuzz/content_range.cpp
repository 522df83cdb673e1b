// The Content-Range header of a reply, as the downloader and the local server read it.
#include "FuzzCheck.h"
#include "downloads/ByteRanges.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// kUnknown marks a position the header leaves open. The first and last positions must be both
// known or both unknown, never one without the other.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto range = vz::parse_content_range(text)) {
        constexpr auto kUnknown = vz::ContentRange::kUnknown;
        FUZZ_CHECK((range->first == kUnknown) == (range->last == kUnknown));
        if (range->first != kUnknown) {
            // A known range may not start below zero or end before it starts. If a total is given,
            // the last byte must fall inside it: 0-499/500 passes, 0-500/500 fails.
            FUZZ_CHECK(range->first >= 0 && range->first <= range->last);
            FUZZ_CHECK(range->total == kUnknown || range->last < range->total);
        }
        // The total may equal the unknown marker but never fall below it.
        FUZZ_CHECK(range->total >= kUnknown);
    }
    // The same text also goes through parse_byte_count, and any count it accepts must not be
    // negative.
    if (const auto count = vz::parse_byte_count(text)) {
        FUZZ_CHECK(*count >= 0);
    }
    return 0;
}
