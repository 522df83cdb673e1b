// A renderer's reply to a control request: its out-arguments or its fault.
#include "FuzzCheck.h"
#include "platform/upnp/SoapMessage.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    for (const std::string_view action : {"GetPositionInfo", "GetVolume"}) {
        const auto reply = vz::upnp::SoapMessage::parse_reply(body, action);
        if (!reply) {
            FUZZ_CHECK(!reply.error().message.empty());
        }
    }
    static_cast<void>(vz::upnp::SoapMessage::fault_text(body)); // only that it reads safely
    return 0;
}
