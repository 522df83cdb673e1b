/*
 * Admits page messages to the script bridge by origin. origin_of reduces an http or https URL to
 * its origin, and bridge_accepts compares a frame's origin with that of the bridge address.
 * script_message runs that check first, then the size limit, then JSON parsing, and keeps both the
 * parsed body and the raw text.
 */
#include "platform/web/ScriptBridge.h"

#include "base/Log.h"
#include "base/Text.h"

#include <utility>

namespace vz::web {

std::optional<std::string> origin_of(std::string_view url) {
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string scheme = ascii_lower(url.substr(0, scheme_end));
    std::string_view default_port;
    if (scheme == "http") {
        default_port = "80";
    } else if (scheme == "https") {
        default_port = "443";
    } else {
        return std::nullopt;
    }
    std::string_view authority = url.substr(scheme_end + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    // The port follows the last colon outside an IPv6 literal's brackets.
    std::string_view host = authority;
    std::string_view port;
    const std::size_t bracket = authority.rfind(']');
    const std::size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) {
        return std::nullopt;
    }
    for (const char c : port) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    while (port.size() > 1 && port.front() == '0') {
        port.remove_prefix(1);
    }
    std::string origin = scheme + "://" + ascii_lower(host);
    if (!port.empty() && port != default_port) {
        origin += ":";
        origin += port;
    }
    return origin;
}

bool bridge_accepts(const ScriptMessage& message, std::string_view bridge_address) {
    const auto allowed = origin_of(bridge_address);
    // When bridge_address has no origin, allowed is empty and every message is dropped.
    if (allowed && message.origin == *allowed) {
        return true;
    }
    logf("web: %s message from %s dropped: only %s may use the bridge", message.name.c_str(),
         log_excerpt(message.origin.empty() ? std::string_view("an unknown origin") : message.origin).c_str(),
         allowed ? allowed->c_str() : "no origin");
    return false;
}

std::optional<ScriptMessage> script_message(std::string name, std::string origin, std::string body_text,
                                            std::string_view bridge_address) {
    ScriptMessage message{std::move(name), nullptr, std::move(origin), {}};
    // The origin is checked before the body is measured or parsed, so messages from refused frames
    // never reach the JSON parser.
    if (!bridge_accepts(message, bridge_address)) {
        return std::nullopt;
    }
    if (body_text.size() > kMaxScriptMessageBytes) {
        logf("web: %s message of %zu bytes refused: larger than %zu bytes", log_excerpt(message.name).c_str(),
             body_text.size(), kMaxScriptMessageBytes);
        return std::nullopt;
    }
    std::string error;
    std::optional<Json> body = parse_json(body_text, &error);
    if (!body) {
        logf("web: %s message refused: %s", log_excerpt(message.name).c_str(), error.c_str());
        return std::nullopt;
    }
    message.body = std::move(*body);
    // body_text is moved only after parse_json has finished reading it.
    message.text = std::move(body_text);
    return message;
}

} // namespace vz::web
