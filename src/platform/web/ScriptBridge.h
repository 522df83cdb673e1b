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

// Largest body, as JSON text, that a page may post through the bridge. Transfer records of big
// files with many parts are the largest messages pages send, far below this.
inline constexpr std::size_t kMaxScriptMessageBytes = kMaxJsonTextBytes;

// The message that a frame posted under a handler name, from the JSON text of its body. Nothing,
// and a log line, when the frame may not use the bridge (bridge_accepts()) or when the body is
// no JSON, larger than kMaxScriptMessageBytes or nested deeper than kMaxJsonDepth. Every web
// view hands its pages messages made here.
[[nodiscard]] std::optional<ScriptMessage>
script_message(std::string name, std::string origin, std::string body_text, std::string_view bridge_address);

} // namespace vz::web
