/*
 * Records each request into a bounded deque under a mutex and hands back copies filtered by path;
 * to_json turns one record into the object the debug endpoint lists. record copies the request and
 * parses a url-encoded body before taking the lock, so the parse never keeps other threads
 * waiting.
 */
#include "RequestLog.h"

#include "FormData.h"

#include "base/Text.h"

namespace vz::service {
namespace {

Json pairs_to_json(const http::Headers& pairs) {
    Json object = Json::object();
    for (const auto& [name, value] : pairs) {
        object[name] = value;
    }
    return object;
}

} // namespace

Json RecordedRequest::to_json() const {
    Json object;
    object["method"] = method;
    object["path"] = path;
    object["arguments"] = pairs_to_json(arguments);
    Json header_object = Json::object();
    for (const auto& [name, value] : headers) {
        // Header names are lowercased so that "Content-Type" and "content-type" meet on one key;
        // when two headers differ only in case, the later one overwrites the earlier.
        header_object[ascii_lower(name)] = value;
    }
    object["headers"] = header_object;
    Json form_object = Json::object();
    for (const auto& [name, value] : form) {
        form_object[name] = value;
    }
    object["form"] = form_object;
    // Bodies that are not valid UTF-8 become the literal "<binary>", since a JSON string must hold
    // text.
    object["body"] = is_valid_utf8(body) ? body : std::string("<binary>");
    return object;
}

void RequestLog::record(const http::ServerRequest& request) {
    RecordedRequest entry;
    entry.method = request.method;
    entry.path = request.path;
    entry.arguments = request.arguments;
    entry.headers = request.headers;
    entry.body = request.body;
    const auto content_type = request.header("Content-Type");
    // The media type is compared case-insensitively and as a prefix, so
    // "application/x-www-form-urlencoded; charset=utf-8" also counts.
    if (content_type && ascii_lower(*content_type).starts_with("application/x-www-form-urlencoded")) {
        entry.form = parse_form(request.body);
    }
    std::lock_guard lock(m_mutex);
    m_requests.push_back(std::move(entry));
    // Drops from the front, the oldest; with kLimit at 2000 the 2001st record pushes out the
    // first.
    while (m_requests.size() > kLimit) {
        m_requests.pop_front();
    }
}

std::vector<RecordedRequest> RequestLog::requests(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    std::vector<RecordedRequest> selected;
    for (const auto& entry : m_requests) {
        // Entries are copied while the lock is held, so the returned vector stays valid while
        // other threads keep recording.
        if (path.empty() || entry.path == path) {
            selected.push_back(entry);
        }
    }
    return selected;
}

void RequestLog::clear() {
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

} // namespace vz::service
