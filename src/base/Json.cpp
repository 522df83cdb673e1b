#include "base/Json.h"

namespace vz {

std::optional<Json> parse_json_container(std::string_view text, std::string* error) {
    Json parsed = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) {
        if (error != nullptr) {
            *error = "invalid JSON text";
        }
        return std::nullopt;
    }
    if (!parsed.is_object() && !parsed.is_array()) {
        if (error != nullptr) {
            *error = "JSON text did not start with an array or object";
        }
        return std::nullopt;
    }
    return parsed;
}

std::optional<std::string> json_text(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    auto it = object.find(key);
    if (it == object.end()) {
        return std::nullopt;
    }
    if (it->is_string()) {
        return it->get<std::string>();
    }
    if (it->is_number() || it->is_boolean()) {
        return it->dump();
    }
    return std::nullopt;
}

} // namespace vz
