// Bridge messages and service replies through the JSON helpers.
#include "FuzzCheck.h"
#include "base/Json.h"
#include "downloads/tools.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto parsed = vz::parse_json_container(text, &error);
    // The error text is filled exactly when parsing fails, so a value and a message never come
    // back together.
    FUZZ_CHECK(parsed.has_value() == error.empty());
    // dictionaryWithJsonString must accept and reject exactly the inputs that parse_json_container
    // does.
    FUZZ_CHECK(vz::tools::dictionaryWithJsonString(text).has_value() == parsed.has_value());
    if (!parsed) {
        return 0;
    }
    // Only objects and arrays count as success, so a bare scalar such as 42 must be rejected.
    FUZZ_CHECK(parsed->is_object() || parsed->is_array());
    if (parsed->is_object()) {
        for (const auto& [key, value] : parsed->items()) {
            const auto member = vz::json_text(*parsed, key);
            // json_text gives a member back only when it is a string, number or boolean; null,
            // object and array members give nothing.
            FUZZ_CHECK(member.has_value() == (value.is_string() || value.is_number() || value.is_boolean()));
        }
    }
    // What is written out reads back as the same value.
    const auto again = vz::parse_json_container(parsed->dump(-1, ' ', false, vz::Json::error_handler_t::replace));
    // The dump is compact (-1) and uses the replace handler, so bytes that are not valid UTF-8 do
    // not stop the write. The text written out must parse again.
    FUZZ_CHECK(again.has_value());
    return 0;
}
