// The main page's transfer records, as its bridge hands them over: hex text of "||" fields, and
// the big file made from a record's lists.
// Input: the record's text, which is hex-encoded first, so that the fuzzer works on the fields;
// the raw input goes through the decoder as well.
#include "FuzzCheck.h"
#include "base/Text.h"
#include "downloads/bigFileData.h"
#include "shell/TransferRecord.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

std::string hex_of(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : text) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0xf];
    }
    return hex;
}

void check(const std::string& data) {
    const auto record = vz::TransferRecord::decode(data);
    if (!record) {
        return;
    }
    FUZZ_CHECK(record->filename.find("||") == std::string::npos);
    FUZZ_CHECK(record->url.find("||") == std::string::npos);
    if (!record->is_big_file()) {
        (void)record->size();
        return;
    }
    const auto parts = record->parts();
    FUZZ_CHECK(parts.size() == vz::split(record->url, ",").size());
    FUZZ_CHECK(!parts.empty());
    // What the main page registers for the record, and what its record file reads back as.
    const auto file = vz::bigFileData::initWithFullSize(record->total_size(), parts, false);
    FUZZ_CHECK(file.key().size() == 32);
    const auto again = vz::bigFileData::from_record_text(file.key(), file.record_text());
    if (again) {
        FUZZ_CHECK(again->fullSize() == file.fullSize());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    check(hex_of(input));
    check(input);
    return 0;
}
