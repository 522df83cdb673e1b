// The Range header of a request to the local server, against resources of several sizes.
#include "FuzzCheck.h"
#include "downloads/ByteRanges.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string header(reinterpret_cast<const char*>(data), size);
    // Each header is tried against resources of one byte, 300 bytes and 2^40 bytes, so the same
    // text meets both tiny and very large totals.
    for (const std::int64_t total : {std::int64_t{1}, std::int64_t{300}, std::int64_t{1} << 40}) {
        const vz::ByteWindow window = vz::byte_window(header, total);
        switch (window.kind) {
        case vz::ByteWindow::Kind::Whole:
            // Whole covers every byte of the resource; for a total of 300 that is 0 through 299.
            FUZZ_CHECK(window.first == 0 && window.last == total - 1);
            break;
        case vz::ByteWindow::Kind::Range:
            // A satisfiable range must lie inside the resource, so its last byte is at most total
            // - 1.
            FUZZ_CHECK(window.first >= 0 && window.first <= window.last && window.last < total);
            break;
        case vz::ByteWindow::Kind::Unsatisfiable:
            // Unsatisfiable means the start is at or past the end, or the range runs backwards.
            // For example, a first of 300 against a 300-byte resource fits this case.
            FUZZ_CHECK(window.first >= total || window.last < window.first);
            break;
        }
    }
    return 0;
}
