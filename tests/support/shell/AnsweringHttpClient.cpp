/*
 * Holds each fetch and stream in a map keyed by an id that counts up from 1, so walking the map
 * visits them in the order they were made. A test picks the oldest unanswered, uncancelled one by
 * URL suffix and answers or fails it. The entry is marked answered at once, but the result reaches
 * its completion or stream handlers only on a later loop turn. Records stay until forget_finished
 * removes the answered and cancelled ones.
 */
#include "AnsweringHttpClient.h"

#include "base/Text.h"

namespace vz::test {

http::TransferId AnsweringHttpClient::fetch(http::Request request, Completion completion) {
    Fetch fetch;
    fetch.request = std::move(request);
    fetch.completion = std::move(completion);
    m_fetches.emplace(m_next_id, std::move(fetch));
    return m_next_id++;
}

http::TransferId AnsweringHttpClient::stream(http::Request request, StreamHandlers handlers) {
    Fetch fetch;
    fetch.request = std::move(request);
    fetch.handlers = std::move(handlers);
    m_fetches.emplace(m_next_id, std::move(fetch));
    return m_next_id++;
}

// The answer through the stream's handlers, as the real client gives it: the head whatever its
// status, then the body in pieces, then the end.
void AnsweringHttpClient::deliver_stream(const StreamHandlers& handlers, Result<http::Response> result) {
    // A failed answer skips the head and body and goes straight to on_complete.
    if (!result) {
        handlers.on_complete(result.error());
        return;
    }
    const Error aborted{http::kErrorAborted, "stopped by the handler"};
    // on_response and on_data may be empty and are then skipped; on_complete is called on every
    // path.
    if (handlers.on_response && !handlers.on_response(*result)) {
        handlers.on_complete(aborted);
        return;
    }
    // A 40000-byte body arrives as 16384, 16384 and 7232 bytes; an empty body gives no on_data
    // call at all.
    constexpr std::size_t kPiece = 16 * 1024;
    const std::string_view body = result->body;
    for (std::size_t at = 0; at < body.size(); at += kPiece) {
        if (handlers.on_data && !handlers.on_data(body.substr(at, kPiece))) {
            handlers.on_complete(aborted);
            return;
        }
    }
    handlers.on_complete(Result<void>{});
}

void AnsweringHttpClient::cancel(http::TransferId id) {
    if (const auto found = m_fetches.find(id); found != m_fetches.end()) {
        // An unknown id is ignored; a cancelled record stays, so fetches still lists it.
        found->second.cancelled = true;
    }
}

std::optional<http::TransferId> AnsweringHttpClient::oldest_waiting(std::string_view url_suffix) const {
    for (const auto& [id, fetch] : m_fetches) {
        if (!fetch.cancelled && !fetch.answered && ends_with(fetch.request.url, url_suffix)) {
            return id;
        }
    }
    return std::nullopt;
}

void AnsweringHttpClient::deliver(http::TransferId id, Result<http::Response> result) {
    // Marked now, so the next answer for the same suffix picks the following fetch even before
    // this one is delivered.
    m_fetches.at(id).answered = true;
    // The task holds this, so the client must outlive the loop turn that runs it. A record
    // cancelled or erased by forget_finished before then gets nothing.
    m_loop.post([this, id, result = std::move(result)]() mutable {
        const auto found = m_fetches.find(id);
        // A fetch cancelled before its answer arrived hears nothing.
        if (found == m_fetches.end() || found->second.cancelled) {
            return;
        }
        if (found->second.handlers) {
            deliver_stream(*found->second.handlers, std::move(result));
        } else if (found->second.completion) {
            found->second.completion(std::move(result));
        }
    });
}

bool AnsweringHttpClient::answer(std::string_view url_suffix, long status, std::string body) {
    const auto id = oldest_waiting(url_suffix);
    if (!id) {
        return false;
    }
    // Only plain fetches fail on status; a stream gets the head whatever its status and decides in
    // on_response.
    if ((status < 200 || status > 299) && !m_fetches.at(*id).handlers) {
        deliver(*id, Error{http::kErrorHttpStatus, "HTTP status " + std::to_string(status)});
        return true;
    }
    // As the real client, a body over the request's limit is stopped there.
    if (const std::size_t limit = m_fetches.at(*id).request.max_body_bytes;
        limit > 0 && body.size() > limit) {
        // With a limit of 100, a 150-byte body fails here and a 100-byte one goes through; a limit
        // of 0 sets no limit.
        deliver(*id, Error{http::kErrorTooLarge, "reply larger than " + std::to_string(limit) + " bytes"});
        return true;
    }
    http::Response response;
    response.status = status;
    response.body = std::move(body);
    response.effective_url = m_fetches.at(*id).request.url;
    deliver(*id, std::move(response));
    return true;
}

bool AnsweringHttpClient::fail(std::string_view url_suffix) {
    const auto id = oldest_waiting(url_suffix);
    if (!id) {
        return false;
    }
    deliver(*id, Error{http::kErrorNetwork, "Could not connect to server"});
    return true;
}

void AnsweringHttpClient::forget_finished() {
    std::erase_if(m_fetches,
                  [](const auto& entry) { return entry.second.answered || entry.second.cancelled; });
}

// The pointers point into the map and stay valid until forget_finished erases their records.
std::vector<const AnsweringHttpClient::Fetch*> AnsweringHttpClient::fetches(std::string_view url_suffix) const {
    std::vector<const Fetch*> found;
    for (const auto& [id, fetch] : m_fetches) {
        if (ends_with(fetch.request.url, url_suffix)) {
            found.push_back(&fetch);
        }
    }
    return found;
}

std::size_t AnsweringHttpClient::waiting(std::string_view url_suffix) const {
    std::size_t count = 0;
    for (const Fetch* fetch : fetches(url_suffix)) {
        if (!fetch->answered && !fetch->cancelled) {
            ++count;
        }
    }
    return count;
}

} // namespace vz::test
