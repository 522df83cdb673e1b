/*
 * Keeps every fetch, with its request and completion, in arrival order. A test can then read back
 * the URLs and form bodies, and later finish a fetch by its index with a 200 reply or an error.
 */
#include "player/RecordingHttpClient.h"

#include "FormData.h"

namespace vz::test {

http::TransferId RecordingHttpClient::fetch(http::Request request, Completion completion) {
    m_fetches.push_back(Fetch{std::move(request), std::move(completion)});
    // The id is the new count, so the fetch with id n sits at index n-1 for answer, fail and form.
    return m_fetches.size();
}

http::TransferId RecordingHttpClient::stream(http::Request, StreamHandlers) {
    return 0;
}

void RecordingHttpClient::cancel(http::TransferId) {}

std::map<std::string, std::string> RecordingHttpClient::form(std::size_t index) const {
    return service::parse_form(m_fetches.at(index).request.body);
}

std::vector<std::string> RecordingHttpClient::urls() const {
    std::vector<std::string> urls;
    for (const Fetch& fetch : m_fetches) {
        urls.push_back(fetch.request.url);
    }
    return urls;
}

void RecordingHttpClient::answer(std::size_t index, const std::string& body) {
    http::Response response;
    response.status = 200;
    response.body = body;
    response.effective_url = m_fetches.at(index).request.url;
    m_fetches.at(index).completion(std::move(response));
}

void RecordingHttpClient::fail(std::size_t index, Error error) {
    m_fetches.at(index).completion(std::move(error));
}

} // namespace vz::test
