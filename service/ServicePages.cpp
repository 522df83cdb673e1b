/*
 * Serves HTML pages from a directory with placeholders filled per request, scripts and styles from
 * its "static/" folder, and a form login that sets a "user_id" cookie. handle tries "/static/"
 * first, then POST "/login", then the fixed table of paths and files; anything else yields nothing
 * so the caller can answer 404. Every response carries "Cache-Control: no-store", and files are
 * read anew on each request.
 */
#include "ServicePages.h"

#include "FormData.h"

#include "base/Log.h"
#include "base/Md5.h"
#include "base/Text.h"

#include <fstream>
#include <map>
#include <sstream>

namespace vz::service {
namespace {

// Thirty days in seconds, 30 × 24 × 3600 = 2,592,000, sent as the cookie's Max-Age.
constexpr std::int64_t kCookieLifetimeSec = 30LL * 24 * 3600;

const std::map<std::string, std::string>& page_files() {
    // "/login" and "/reg" share one file; a GET of "/login" lands here, while a POST is taken by
    // sign_in before this table is consulted.
    static const std::map<std::string, std::string> files{
        {"/", "index.html"},          {"/download_home", "download_home.html"},
        {"/my_page", "my_page.html"}, {"/login_tip", "login_tip.html"},
        {"/login", "login.html"},     {"/reg", "login.html"},
        {"/xy", "xy.html"},           {"/login_success", "login_success.html"},
        {"/vip", "vip.html"},
    };
    return files;
}

// Nothing comes back when the file cannot be opened; the file is read in binary so pages and
// scripts arrive byte for byte.
std::optional<std::string> read_whole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

std::string html_escape(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        default:
            escaped.push_back(c);
        }
    }
    return escaped;
}

// JSON that may sit inside a <script> element.
std::string script_json(const Json& value) {
    // Inside a script element a "</" could end it early, as in "</script>", so each becomes "<\/",
    // which a JSON parser reads back as the same "/".
    return replace_all(value.dump(), "</", "<\\/");
}

// Only lowercase letters, digits, "_", "-" and "." pass, and no leading dot, so a name can hold no
// "/" and cannot start with ".."; "app.js" passes, "../x" and "App.js" do not.
bool is_safe_static_name(std::string_view name) {
    if (name.empty() || name.front() == '.') {
        return false;
    }
    for (const char c : name) {
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

std::string content_type_of(std::string_view name) {
    if (ends_with(name, ".js")) {
        return "application/javascript; charset=utf-8";
    }
    if (ends_with(name, ".css")) {
        return "text/css; charset=utf-8";
    }
    // Any name not ending in ".js" or ".css" is sent as raw bytes.
    return "application/octet-stream";
}

http::ServerResponse no_store(http::ServerResponse response) {
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

} // namespace

ServicePages::ServicePages(std::string pages_dir, const DemoFiles& demo_files)
    : m_pages_dir(std::move(pages_dir)), m_demo_files(demo_files) {}

std::optional<http::ServerResponse> ServicePages::handle(const http::ServerRequest& request,
                                                         const std::string& base_url) const {
    if (request.path.starts_with("/static/")) {
        // substr(8) drops the 8 characters of "/static/", so "/static/app.js" asks for "app.js".
        return static_file(request.path.substr(8));
    }
    if (request.path == "/login" && request.method == "POST") {
        return sign_in(request, base_url);
    }
    auto file = page_files().find(request.path);
    if (file == page_files().end()) {
        return std::nullopt;
    }
    return page(file->second, request, base_url);
}

std::string ServicePages::signed_in_user(const http::ServerRequest& request) {
    const auto cookies = request.header("Cookie");
    if (!cookies) {
        return {};
    }
    // The Cookie header is split on ";" and leading spaces are skipped; the first "user_id=" pair
    // wins, and its value is taken as it stands.
    for (const std::string& pair : split(*cookies, ";")) {
        const std::size_t start = pair.find_first_not_of(' ');
        if (start != std::string::npos && pair.compare(start, 8, "user_id=") == 0) {
            return pair.substr(start + 8);
        }
    }
    return {};
}

http::ServerResponse ServicePages::page(const std::string& file, const http::ServerRequest& request,
                                        const std::string& base_url) const {
    auto text = read_whole(m_pages_dir + "/" + file);
    if (!text) {
        return http::ServerResponse::text(500, "page missing: " + file);
    }
    // The address and the user are HTML-escaped because both can come from request headers (Host
    // and Cookie); the demo list goes through script_json instead, as it is inserted as JSON.
    std::string html = replace_all(*text, "{{BASE}}", html_escape(base_url));
    html = replace_all(html, "{{DEMO_FILES}}", script_json(m_demo_files.list(base_url)));
    const std::string user = signed_in_user(request);
    html = replace_all(html, "{{USER}}", html_escape(user));
    return no_store(http::ServerResponse::text(200, std::move(html), "text/html; charset=utf-8"));
}

// The web login: any phone number with a non-empty password signs in, and the service sets the
// sign-in cookie itself before it sends the browser on to "login_success".
http::ServerResponse ServicePages::sign_in(const http::ServerRequest& request,
                                           const std::string& base_url) const {
    const auto form = parse_form(request.body);
    const auto phone = form.find("phone");
    const auto password = form.find("password");
    http::ServerResponse response;
    response.status = 302;
    // A missing or empty phone or password sends the browser back to "login?error=1" with no
    // cookie.
    if (phone == form.end() || phone->second.empty() || password == form.end() || password->second.empty()) {
        response.headers.emplace_back("Location", base_url + "login?error=1");
        return no_store(std::move(response));
    }
    // The user id is "u" plus the first 15 hex digits of the phone's MD5, so one phone always
    // yields the same 16-character id.
    const std::string user = "u" + md5_hex(phone->second).substr(0, 15);
    response.headers.emplace_back("Set-Cookie", strprintf("user_id=%s; Path=/; Max-Age=%lld", user.c_str(),
                                                          static_cast<long long>(kCookieLifetimeSec)));
    response.headers.emplace_back("Location", base_url + "login_success");
    return no_store(std::move(response));
}

std::optional<http::ServerResponse> ServicePages::static_file(const std::string& name) const {
    if (!is_safe_static_name(name)) {
        return std::nullopt;
    }
    // A name that passes the check but names no file gives nothing, so the caller answers 404,
    // where a missing page answers 500.
    auto bytes = read_whole(m_pages_dir + "/static/" + name);
    if (!bytes) {
        return std::nullopt;
    }
    return no_store(http::ServerResponse::text(200, std::move(*bytes), content_type_of(name)));
}

} // namespace vz::service
