#pragma once

#include "platform/web/WebViewDelegate.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vz::web {

// The origin of an http or https address as a page's location.origin writes it: scheme and host
// in lower case, the port only when it is not the scheme's own ("http://127.0.0.1:8080"). Nothing
// for other schemes and for addresses without a host.
[[nodiscard]] std::optional<std::string> origin_of(std::string_view url);

// Whether a script message may reach its page: only frames whose origin is the origin of
// bridge_address (the service's base URL) may use the bridge. The others are logged and dropped;
// so is every message while there is no such address.
[[nodiscard]] bool bridge_accepts(const ScriptMessage& message, std::string_view bridge_address);

// Page input as it goes into a log line: at most kLogExcerptBytes of it, cut at a character
// boundary, with the full size after a cut.
inline constexpr std::size_t kLogExcerptBytes = 512;
[[nodiscard]] std::string log_excerpt(std::string_view text);

} // namespace vz::web
