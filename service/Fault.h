#pragma once

#include <chrono>
#include <cstdint>

namespace vz::service {

// A misbehaviour of the service for one request path, for testing clients against it.
struct Fault {
    enum class Kind {
        None,
        DropAfter,         // announce the full length, send `bytes` bytes, then cut the connection
        IgnoreRange,       // answer 200 with the whole resource
        WrongContentRange, // answer 206 for a window starting `bytes` later than asked (labelled so)
        IgnoreRangeEnd,    // answer 206 from the asked start to the resource's end
        Delay,             // wait `delay` before answering
        ServerError,       // answer 500
        OkWithoutLength,   // answer 200 with the whole resource, chunked, without a Content-Length
        OkErrorPage,       // answer 200 with a short error page of its own length
        Trickle,           // send the body at `bytes` bytes per second
        NoRanges,          // answer 200 with the whole resource and announce no byte ranges
        CloseDelimited,    // answer as HTTP/1.0 with no length; the body ends when the connection closes
        Hold,              // answer only once the library lets held requests go (a peer that never answers)
    };
    Kind kind{Kind::None};
    std::int64_t bytes{0};
    std::chrono::milliseconds delay{0};

    static Fault drop_after(std::int64_t bytes) { return Fault{Kind::DropAfter, bytes, {}}; }
    static Fault ignore_range() { return Fault{Kind::IgnoreRange, 0, {}}; }
    static Fault wrong_content_range(std::int64_t shift = 1) {
        return Fault{Kind::WrongContentRange, shift, {}};
    }
    static Fault ignore_range_end() { return Fault{Kind::IgnoreRangeEnd, 0, {}}; }
    static Fault delay_by(std::chrono::milliseconds delay) { return Fault{Kind::Delay, 0, delay}; }
    static Fault server_error() { return Fault{Kind::ServerError, 0, {}}; }
    static Fault ok_without_length() { return Fault{Kind::OkWithoutLength, 0, {}}; }
    static Fault ok_error_page() { return Fault{Kind::OkErrorPage, 0, {}}; }
    static Fault trickle(std::int64_t bytes_per_second) { return Fault{Kind::Trickle, bytes_per_second, {}}; }
    static Fault no_ranges() { return Fault{Kind::NoRanges, 0, {}}; }
    static Fault close_delimited() { return Fault{Kind::CloseDelimited, 0, {}}; }
    static Fault hold() { return Fault{Kind::Hold, 0, {}}; }
};

} // namespace vz::service
