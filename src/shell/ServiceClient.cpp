/*
 * Builds requests against the service host and turns each transfer's outcome into one
 * ServiceReply. post adds the "type" and "ver" fields and hands off to post_form, which
 * form-encodes the map; get sends no body, and both meet in send, which sets the time-out and body
 * cap and wraps the caller's completion. The reply's code and data read fields of the parsed body,
 * and integer_value accepts integers, finite floats and numeric text alike.
 */
#include "shell/ServiceClient.h"

#include "base/Log.h"
#include "base/Text.h"
#include "downloads/tools.h"

#include <cmath>

namespace vz {

std::optional<std::int64_t> ServiceClient::integer_value(const Json& value) {
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // Out of range or not a number: no integer at all.
        if (!std::isfinite(number) || std::fabs(number) > 9.0e18) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    if (value.is_string()) {
        return leading_int64(value.get<std::string>());
    }
    // Booleans, null, objects and lists give no integer.
    return std::nullopt;
}

std::optional<std::int64_t> ServiceReply::code() const {
    if (!json || !json->is_object()) {
        return std::nullopt;
    }
    const auto found = json->find("code");
    if (found == json->end()) {
        return std::nullopt;
    }
    return ServiceClient::integer_value(*found);
}

const Json& ServiceReply::data() const {
    // A static null value, so the returned reference stays valid after return when the body is not
    // an object or lacks "data".
    static const Json none;
    if (!json || !json->is_object()) {
        return none;
    }
    const auto found = json->find("data");
    return found == json->end() ? none : *found;
}

ServiceClient::ServiceClient(http::HttpClient& http, std::string main_host)
    : m_http(http), m_main_host(std::move(main_host)) {}

http::TransferId ServiceClient::post(const std::string& endpoint, std::map<std::string, std::string> parameters,
                                     Completion completion) {
    // The map is taken by value, so these fields never reach the caller's copy; they overwrite any
    // "type" or "ver" the caller passed.
    parameters["type"] = "ios";
    parameters["ver"] = tools::getLocalAppVersion();
    return post_form(endpoint, parameters, std::move(completion));
}

http::TransferId ServiceClient::post_form(const std::string& endpoint,
                                          const std::map<std::string, std::string>& parameters,
                                          Completion completion) {
    http::Request request;
    request.method = http::Method::Post;
    request.url = m_main_host + endpoint;
    request.body = http::form_body(parameters);
    return send(std::move(request), std::move(completion));
}

http::TransferId ServiceClient::get(const std::string& endpoint, Completion completion) {
    http::Request request;
    request.method = http::Method::Get;
    request.url = m_main_host + endpoint;
    return send(std::move(request), std::move(completion));
}

http::TransferId ServiceClient::send(http::Request request, Completion completion) {
    request.timeout = std::chrono::seconds(10);
    request.max_body_bytes = kMaxJsonTextBytes;
    // Copied before the request is moved into fetch, so the size-refusal log can still name the
    // address.
    const std::string url = request.url;
    return m_http.fetch(std::move(request),
                        [url, completion = std::move(completion)](Result<http::Response> result) {
                            ServiceReply reply;
                            // Three outcomes: a transport failure or refused body sets error; a
                            // status outside the success range sets error to text such as "HTTP
                            // status 404"; a success records the size and fills text and json only
                            // for UTF-8 bodies, so a non-UTF-8 body leaves error empty, text empty
                            // and size set.
                            if (!result) {
                                reply.error = result.error().message;
                                if (result.error().code == http::kErrorTooLarge) {
                                    logf("service: the reply of %s is refused: larger than %zu bytes",
                                         log_excerpt(url).c_str(), kMaxJsonTextBytes);
                                }
                            } else if (!result->success()) {
                                reply.error = "HTTP status " + std::to_string(result->status);
                            } else {
                                reply.size = result->body.size();
                                if (is_valid_utf8(result->body)) {
                                    reply.text = result->body;
                                    reply.json = tools::dictionaryWithJsonString(reply.text);
                                }
                            }
                            // An empty completion is allowed: the reply is built and dropped.
                            if (completion) {
                                completion(reply);
                            }
                        });
}

} // namespace vz
