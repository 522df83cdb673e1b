#include "AnsweringHttpClient.h"

#include "base/Text.h"

namespace vz::test {

http::TransferId AnsweringHttpClient::fetch(http::Request request, Completion completion) {
    m_fetches.emplace(m_next_id, Fetch{std::move(request), std::move(completion)});
    return m_next_id++;
}

http::TransferId AnsweringHttpClient::stream(http::Request, StreamHandlers handlers) {
    m_loop.post([handlers = std::move(handlers)] {
        if (handlers.on_complete) {
            handlers.on_complete(Error{http::kErrorBadRequest, "no streams here"});
        }
    });
    return m_next_id++;
}

void AnsweringHttpClient::cancel(http::TransferId id) {
    if (const auto found = m_fetches.find(id); found != m_fetches.end()) {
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
    m_fetches.at(id).answered = true;
    m_loop.post([this, id, result = std::move(result)]() mutable {
        const auto found = m_fetches.find(id);
        // A fetch cancelled before its answer arrived hears nothing.
        if (found == m_fetches.end() || found->second.cancelled || !found->second.completion) {
            return;
        }
        found->second.completion(std::move(result));
    });
}

bool AnsweringHttpClient::answer(std::string_view url_suffix, long status, std::string body) {
    const auto id = oldest_waiting(url_suffix);
    if (!id) {
        return false;
    }
    if (status < 200 || status > 299) {
        deliver(*id, Error{http::kErrorHttpStatus, "HTTP status " + std::to_string(status)});
        return true;
    }
    // As the real client, a body over the request's limit is stopped there.
    if (const std::size_t limit = m_fetches.at(*id).request.max_body_bytes;
        limit > 0 && body.size() > limit) {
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
