#pragma once

#include "platform/http/EmbeddedServer.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace vz::http {

// A streamed body whose source is read on a thread of its own, ahead of the connection, into a
// ring of a fixed number of bytes: while the connection sends one piece, the next is fetched.
// The bytes, their order and the end (clean or failed, after every byte read before it) are
// the source's own. The thread starts with the first read, so a body that is never read (HEAD)
// costs none, and it is joined when the body is dropped.
class ReadAheadBody final : public BodySource {
public:
    // Makes the source; abandoned() turns true once nobody will read the body any more, so that
    // a read waiting for a peer can give up.
    using SourceMaker = std::function<std::unique_ptr<BodySource>(std::function<bool()> abandoned)>;

    ReadAheadBody(const SourceMaker& make_source, std::size_t capacity);
    ~ReadAheadBody() override;
    ReadAheadBody(const ReadAheadBody&) = delete;
    ReadAheadBody& operator=(const ReadAheadBody&) = delete;

    BodyRead read(std::span<char> buffer) override;

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::unique_ptr<BodySource> m_source;
};

} // namespace vz::http
