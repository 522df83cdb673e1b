/*
 * Each fetch or stream call files its request under the next id, starting at 1, and the test then
 * plays out the transfer by calling respond, send and complete with that id; these call the stored
 * handlers on the test's own thread. Cancel only marks the stream, so later calls for that id skip
 * its handlers. An id that was never issued makes map::at throw std::out_of_range.
 */
#include "downloader/ScriptedHttpClient.h"

namespace vz::test {

http::TransferId ScriptedHttpClient::fetch(http::Request request, Completion) {
    m_streams.emplace(m_next_id, Stream{std::move(request), {}, false});
    // Ids go up by one per call and are never reused, so last_id() names the transfer most
    // recently started.
    return m_next_id++;
}

http::TransferId ScriptedHttpClient::stream(http::Request request, StreamHandlers handlers) {
    m_streams.emplace(m_next_id, Stream{std::move(request), std::move(handlers), false});
    return m_next_id++;
}

void ScriptedHttpClient::cancel(http::TransferId id) {
    const auto found = m_streams.find(id);
    if (found != m_streams.end()) {
        found->second.cancelled = true;
    }
}

bool ScriptedHttpClient::respond(http::TransferId id, long status, http::Headers headers) {
    Stream& stream = m_streams.at(id);
    if (stream.cancelled) {
        return false;
    }
    http::Response head;
    head.status = status;
    head.headers = std::move(headers);
    // The effective URL is always the requested one, since this client follows no redirects.
    head.effective_url = stream.request.url;
    return stream.handlers.on_response(head);
}

bool ScriptedHttpClient::send(http::TransferId id, std::string_view chunk) {
    Stream& stream = m_streams.at(id);
    // The && keeps a cancelled stream's data handler from being called.
    return !stream.cancelled && stream.handlers.on_data(chunk);
}

void ScriptedHttpClient::complete(http::TransferId id, Result<void> result) {
    Stream& stream = m_streams.at(id);
    if (!stream.cancelled) {
        stream.handlers.on_complete(std::move(result));
    }
}

std::string ScriptedHttpClient::request_header(http::TransferId id, std::string_view name) const {
    return http::find_header(m_streams.at(id).request.headers, name).value_or("");
}

} // namespace vz::test
