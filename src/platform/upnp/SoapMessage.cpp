/*
 * Builds and reads UPnP SOAP control messages. envelope() and soap_action() turn a SoapMessage
 * into the body and SOAPAction header of a POST. parse_reply() reads a reply through XmlDocument
 * and turns a fault into an error whose text comes from fault_text().
 */
#include "platform/upnp/SoapMessage.h"

#include "platform/upnp/XmlDocument.h"

namespace vz::upnp {

// All five XML special characters are replaced, so the result fits both element text and quoted
// attributes. Example: a<b & "c" becomes a&lt;b &amp; &quot;c&quot;.
std::string SoapMessage::escape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped.append("&amp;");
            break;
        case '<':
            escaped.append("&lt;");
            break;
        case '>':
            escaped.append("&gt;");
            break;
        case '"':
            escaped.append("&quot;");
            break;
        case '\'':
            escaped.append("&apos;");
            break;
        default:
            escaped.push_back(c);
        }
    }
    return escaped;
}

std::string SoapMessage::envelope() const {
    std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                       "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                       "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
                       "<s:Body>";
    // Only the service type and the argument values pass through escape(); the action and argument
    // names go in as they stand.
    body.append("<u:" + action + " xmlns:u=\"" + escape(service_type) + "\">");
    for (const auto& [name, value] : arguments) {
        body.append("<" + name + ">" + escape(value) + "</" + name + ">");
    }
    body.append("</u:" + action + ">");
    body.append("</s:Body></s:Envelope>\r\n");
    return body;
}

std::string SoapMessage::soap_action() const {
    return "\"" + service_type + "#" + action + "\"";
}

Result<std::map<std::string, std::string>> SoapMessage::parse_reply(std::string_view body,
                                                                    std::string_view action) {
    auto document = XmlDocument::parse(body);
    if (!document) {
        return document.error();
    }
    const XmlElement soap_body = document->root().child("Body");
    if (!soap_body) {
        return Error{3, "reply has no SOAP body"};
    }
    // A fault is checked before the response element, so its code and description reach the
    // message. Error 4 marks a fault, and 3 a reply without the expected elements.
    if (soap_body.child("Fault")) {
        return Error{4, "SOAP fault " + fault_text(body)};
    }
    const XmlElement response = soap_body.child(std::string(action) + "Response");
    if (!response) {
        return Error{3, "reply has no " + std::string(action) + "Response"};
    }
    std::map<std::string, std::string> values;
    // emplace keeps the first value when an out-argument name repeats.
    for (const XmlElement& argument : response.child_elements()) {
        values.emplace(argument.name(), argument.text());
    }
    return values;
}

std::string SoapMessage::fault_text(std::string_view body) {
    auto document = XmlDocument::parse(body);
    if (!document) {
        return {};
    }
    const XmlElement fault = document->root().child("Body").child("Fault");
    if (!fault) {
        return {};
    }
    // The UPnP error code and description are used when present; the plain SOAP faultstring is the
    // fallback.
    const XmlElement error = fault.child("detail").child("UPnPError");
    if (error) {
        return error.child_text("errorCode") + " " + error.child_text("errorDescription");
    }
    return fault.child_text("faultstring");
}

} // namespace vz::upnp
