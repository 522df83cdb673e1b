#include "platform/web/ScriptBridge.h"

#include "base/Log.h"
#include "base/Text.h"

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
    if (allowed && message.origin == *allowed) {
        return true;
    }
    logf("web: %s message from %s dropped: only %s may use the bridge", message.name.c_str(),
         log_excerpt(message.origin.empty() ? std::string_view("an unknown origin") : message.origin).c_str(),
         allowed ? allowed->c_str() : "no origin");
    return false;
}

std::string log_excerpt(std::string_view text) {
    if (text.size() <= kLogExcerptBytes) {
        return std::string(text);
    }
    std::size_t cut = kLogExcerptBytes;
    // Back off continuation bytes, so that no character is split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return std::string(text.substr(0, cut)) + strprintf("… (%zu bytes)", text.size());
}

} // namespace vz::web
