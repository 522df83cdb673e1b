#pragma once

#include "base/Result.h"

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vz::upnp {

// One UPnP control request: SOAP 1.1 over an HTTP POST.
struct SoapMessage {
    std::string service_type;
    std::string action;
    // In the order they are sent; values are plain text and escaped on the way out.
    std::vector<std::pair<std::string, std::string>> arguments;

    // The envelope, with the action element under the prefix "u" bound to the service type.
    [[nodiscard]] std::string envelope() const;
    // The SOAPAction header's value: "service-type#action" in double quotation marks.
    [[nodiscard]] std::string soap_action() const;

    // The out-arguments of "<action>Response", by name. A fault, a reply for another action
    // or a document that cannot be read is an error whose message says what went wrong.
    [[nodiscard]] static Result<std::map<std::string, std::string>> parse_reply(std::string_view body,
                                                                                std::string_view action);
    // "errorCode errorDescription" of a SOAP fault, for the log; empty when the body has none.
    [[nodiscard]] static std::string fault_text(std::string_view body);

    // Text escaped for XML character data and attribute values.
    [[nodiscard]] static std::string escape(std::string_view text);
};

} // namespace vz::upnp
