// One SSDP datagram as it comes off the socket.
#include "FuzzCheck.h"
#include "platform/upnp/SsdpMessage.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view datagram(reinterpret_cast<const char*>(data), size);
    const auto message = vz::upnp::SsdpMessage::parse(datagram);
    for (const auto* value : {&message.usn, &message.location, &message.nt, &message.nts}) {
        FUZZ_CHECK(value->size() <= datagram.size());
        FUZZ_CHECK(value->find('\n') == std::string_view::npos);
    }
    if (message.kind == vz::upnp::SsdpMessage::Kind::Other) {
        FUZZ_CHECK(message.usn.empty() && message.location.empty());
    }
    return 0;
}
