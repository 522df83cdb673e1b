/*
 * Keeps running totals of queued bytes and seconds: push adds to them, pop and clear take away,
 * and end markers count in neither.
 */
#include "platform/media/PacketQueue.h"

namespace vz {

void PacketQueue::push(PacketPtr packet, int serial, double duration) {
    m_bytes += packet->size;
    m_seconds += duration;
    m_entries.push_back(Stored{Entry{std::move(packet), serial}, duration});
}

void PacketQueue::push_end(int serial) {
    m_entries.push_back(Stored{Entry{nullptr, serial}, 0});
}

std::optional<PacketQueue::Entry> PacketQueue::pop() {
    if (m_entries.empty()) {
        return std::nullopt;
    }
    Stored stored = std::move(m_entries.front());
    m_entries.pop_front();
    if (stored.entry.packet) {
        m_bytes -= stored.entry.packet->size;
    }
    m_seconds -= stored.duration;
    // Set back to exactly zero when the queue empties, so floating-point drift in the seconds
    // total does not build up.
    if (m_entries.empty()) {
        m_bytes = 0;
        m_seconds = 0;
    }
    return std::move(stored.entry);
}

void PacketQueue::clear() {
    m_entries.clear();
    m_bytes = 0;
    m_seconds = 0;
}

} // namespace vz
