/*
 * Reads the few SSDP headers that renderers send, and builds the search request. parse() sorts a
 * datagram by its first line, then takes USN, Location, NT and NTS through header(), which scans
 * the header lines up to the blank line.
 */
#include "platform/upnp/SsdpMessage.h"

#include "base/Text.h"

namespace vz::upnp {

namespace {

// Only spaces and tabs are trimmed; an all-blank value becomes empty.
std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace

std::optional<std::string> SsdpMessage::header(std::string_view datagram, std::string_view name) {
    const std::string wanted = ascii_lower(name);
    // Scanning starts after the first newline, so the request or status line is never taken for a
    // header.
    std::size_t start = datagram.find('\n');
    while (start != std::string_view::npos && start + 1 < datagram.size()) {
        const std::size_t line_start = start + 1;
        std::size_t line_end = datagram.find('\n', line_start);
        std::string_view line = datagram.substr(
            line_start, line_end == std::string_view::npos ? std::string_view::npos : line_end - line_start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // The blank line ends the headers, so nothing in a body is read as a header.
        if (line.empty()) {
            break;
        }
        // Lines without a colon are skipped, and the name ends at the first colon. Example: "nts :
        // ssdp:alive" matches NTS and yields "ssdp:alive".
        if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            if (ascii_lower(trim(line.substr(0, colon))) == wanted) {
                return std::string(trim(line.substr(colon + 1)));
            }
        }
        // A last line without a newline leaves line_end at npos, which ends the loop.
        start = line_end;
    }
    return std::nullopt;
}

SsdpMessage SsdpMessage::parse(std::string_view datagram) {
    SsdpMessage message;
    // Only the first characters decide the kind; no headers are read for Other.
    if (datagram.substr(0, 8) == "HTTP/1.1") {
        message.kind = Kind::SearchAnswer;
    } else if (datagram.substr(0, 6) == "NOTIFY") {
        message.kind = Kind::Notify;
    } else {
        // Searches, our own included as it comes back by multicast loopback.
        return message;
    }
    // A missing header becomes an empty string, which the callers treat as absent.
    message.usn = header(datagram, "USN").value_or("");
    message.location = header(datagram, "Location").value_or("");
    message.nt = header(datagram, "NT").value_or("");
    message.nts = header(datagram, "NTS").value_or("");
    return message;
}

std::string SsdpMessage::search_request(std::string_view user_agent) {
    std::string request = "M-SEARCH * HTTP/1.1\r\n"
                          "HOST: 239.255.255.250:1900\r\n"
                          "MAN: \"ssdp:discover\"\r\n"
                          "MX: 3\r\n"
                          "ST: urn:schemas-upnp-org:service:AVTransport:1\r\n"
                          "USER-AGENT: ";
    request.append(user_agent);
    request.append("\r\n\r\n");
    return request;
}

} // namespace vz::upnp
