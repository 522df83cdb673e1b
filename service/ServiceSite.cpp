/*
 * Joins the request log, the client API, the carrier gateway and the pages behind one handler,
 * plus debug endpoints that read and steer them. Each non-debug request is recorded first, then
 * passed to the client API, the carrier token path or the pages, in that order. Members are built
 * in declaration order, so the demo file list exists before the pages that keep a reference to it.
 */
#include "ServiceSite.h"

#include "FormData.h"

#include "base/Log.h"
#include "base/Text.h"

namespace vz::service {
namespace {

std::string or_default(const std::string& value, const std::string& fallback) {
    return value.empty() ? fallback : value;
}

// The service's address as this client reached it, so that links work on every interface.
std::string base_url_of(const http::ServerRequest& request, const std::string& fallback) {
    const auto host = request.header("Host");
    if (!host || host->empty() || host->find_first_of("/\\ \"'<>") != std::string::npos) {
        return fallback;
    }
    return "http://" + *host + "/";
}

} // namespace

std::string ServiceSite::default_pages_dir() {
    // A path fixed when the program is compiled.
    return VEREZOD_SERVICE_PAGES_DIR;
}

std::string ServiceSite::default_generated_media_dir() {
    return VEREZOD_SERVICE_GENERATED_MEDIA_DIR;
}

ServiceSite::ServiceSite(Options options, MediaLibrary& media, const Clock& clock)
    : m_client_api(options.client, clock),
      m_demo_files(media, or_default(options.generated_media_dir, default_generated_media_dir())),
      m_pages(or_default(options.pages_dir, default_pages_dir()), m_demo_files) {}

void ServiceSite::install(ServiceServer& server) {
    // The lambda keeps this and the server by reference, so both must outlive the route; it reads
    // base_url per request because the port is known only after start.
    auto handler = [this, &server](const http::ServerRequest& request) {
        return handle(request, server.base_url());
    };
    // "/" catches every path that no longer prefix takes, including "/carrier/token" and
    // "/static/".
    server.add_handler("/", Match::Prefix, handler);
    server.add_handler("/client/", Match::Prefix, handler);
    server.add_handler("/debug/", Match::Prefix,
                       [this](const http::ServerRequest& request) { return debug(request); });
}

http::ServerResponse ServiceSite::handle(const http::ServerRequest& request,
                                         const std::string& fallback_base) {
    m_log.record(request);
    const std::string base_url = base_url_of(request, fallback_base);
    if (request.path.starts_with("/client/")) {
        return m_client_api.handle(request, base_url);
    }
    if (request.path == "/carrier/token") {
        return m_carrier.handle(request);
    }
    if (auto page = m_pages.handle(request, base_url)) {
        return std::move(*page);
    }
    return http::ServerResponse::text(404, "Not Found");
}

http::ServerResponse ServiceSite::debug(const http::ServerRequest& request) {
    if (request.path == "/debug/requests") {
        Json list = Json::array();
        // An absent "path" argument becomes empty, which lists every recorded request.
        for (const auto& entry : m_log.requests(request.argument("path").value_or(""))) {
            list.push_back(entry.to_json());
        }
        Json body;
        body["requests"] = std::move(list);
        return http::ServerResponse::text(200, body.dump(), "application/json; charset=utf-8");
    }
    if (request.path == "/debug/clear" && request.method == "POST") {
        m_log.clear();
        return http::ServerResponse::text(200, "{\"code\":1}", "application/json; charset=utf-8");
    }
    if (request.path == "/debug/reply" && request.method == "POST") {
        const auto form = parse_form(request.body);
        const auto path = form.find("path");
        // Only paths under "/client/", those the client API serves, may get a canned answer.
        if (path == form.end() || !path->second.starts_with("/client/")) {
            return http::ServerResponse::text(400, "path under /client/ needed");
        }
        const auto body = form.find("body");
        if (body == form.end()) {
            // Without a body the canned reply for that path is removed.
            m_client_api.set_canned_reply(path->second, std::nullopt);
        } else {
            const auto status = form.find("status");
            // A missing status means 200; any other value is checked to lie within 100..599 before
            // the narrowing cast to int.
            const long long code = status == form.end() ? 200 : leading_int64(status->second);
            if (code < 100 || code > 599) {
                return http::ServerResponse::text(400, "status must be 100..599");
            }
            m_client_api.set_canned_reply(path->second, std::make_pair(static_cast<int>(code), body->second));
        }
        return http::ServerResponse::text(200, "{\"code\":1}", "application/json; charset=utf-8");
    }
    if (request.path == "/debug/carrier" && request.method == "POST") {
        const auto form = parse_form(request.body);
        const auto kind = form.find("kind");
        if (kind == form.end() || kind->second.empty()) {
            return http::ServerResponse::text(400, "kind needed");
        }
        // Any non-empty kind is passed on unchecked here.
        m_carrier.set_token_kind(kind->second);
        return http::ServerResponse::text(200, "{\"code\":1}", "application/json; charset=utf-8");
    }
    return http::ServerResponse::text(404, "Not Found");
}

} // namespace vz::service
