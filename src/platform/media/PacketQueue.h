#pragma once

#include "platform/media/MediaHandles.h"

#include <cstdint>
#include <deque>
#include <optional>

namespace vz {

// Demuxed packets of one stream waiting for their decoder. A packet-less entry marks the end
// of the input. Every entry carries the seek serial it was read under. Not thread-safe: the
// playback's lock guards it.
class PacketQueue {
public:
    struct Entry {
        PacketPtr packet; // empty: end of input
        int serial{0};
    };

    void push(PacketPtr packet, int serial, double duration);
    void push_end(int serial);
    [[nodiscard]] std::optional<Entry> pop();
    void clear();

    [[nodiscard]] bool empty() const { return m_entries.empty(); }
    [[nodiscard]] std::size_t count() const { return m_entries.size(); }
    [[nodiscard]] std::int64_t bytes() const { return m_bytes; }
    // Seconds of media waiting.
    [[nodiscard]] double seconds() const { return m_seconds; }

private:
    struct Stored {
        Entry entry;
        double duration{0};
    };

    std::deque<Stored> m_entries;
    std::int64_t m_bytes{0};
    double m_seconds{0};
};

} // namespace vz
