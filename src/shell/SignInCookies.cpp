/*
 * Keeps the name, domain and path of each sign-in cookie as a JSON list in one file of the library
 * folder. The constructor reads the file once into m_places; add and remove change that list and
 * call save, which rewrites the whole file. Two cookies match when name and path are equal and the
 * domains are equal ignoring ASCII case.
 */
#include "shell/SignInCookies.h"

#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"
#include "downloads/FFileTool.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace vz {
namespace {

// Sign-in replaces its cookie and sign-out deletes it, so one place is the rule; places of cookies
// that expired meanwhile stay, and the oldest go beyond this many.
constexpr std::size_t kMaxPlaces = 32;

} // namespace

SignInCookies::SignInCookies(const std::string& library_folder) : m_path(library_folder + "/" + kFileName) {
    const std::int64_t size = FFileTool::fileSize(m_path);
    // A size of zero leaves the list empty without opening the file.
    if (size == 0) {
        return;
    }
    // The size is checked before the whole file is read into memory.
    if (size > static_cast<std::int64_t>(kMaxJsonTextBytes)) {
        logf("sign-in cookies: %s is too large, ignored", m_path.c_str());
        return;
    }
    std::ifstream in(m_path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string error;
    const std::optional<Json> places = parse_json_container(text.str(), &error);
    if (!places || !places->is_array()) {
        logf("sign-in cookies: %s cannot be read: %s", m_path.c_str(), error.c_str());
        return;
    }
    // Entries that are not objects, or lack any of the three string fields, are skipped one by
    // one; the valid ones are kept.
    for (const Json& entry : *places) {
        const auto field = [&entry](const char* key) -> std::optional<std::string> {
            const auto found = entry.is_object() ? entry.find(key) : entry.end();
            if (!entry.is_object() || found == entry.end() || !found->is_string()) {
                return std::nullopt;
            }
            return found->get<std::string>();
        };
        const auto name = field("name");
        const auto domain = field("domain");
        const auto path = field("path");
        if (name && domain && path) {
            m_places.push_back({*name, *domain, *path});
        }
    }
}

bool SignInCookies::same_place(const Place& place, const web::HttpCookie& cookie) {
    // "Example.COM" and "example.com" match, while name and path must match exactly.
    return place.name == cookie.name && place.path == cookie.path &&
           ascii_lower(place.domain) == ascii_lower(cookie.domain);
}

bool SignInCookies::contains(const web::HttpCookie& cookie) const {
    return std::any_of(m_places.begin(), m_places.end(),
                       [&cookie](const Place& place) { return same_place(place, cookie); });
}

void SignInCookies::add(const web::HttpCookie& cookie) {
    // A place already listed is neither added again nor written.
    if (contains(cookie)) {
        return;
    }
    m_places.push_back({cookie.name, cookie.domain, cookie.path});
    // The 33rd place pushes out the front one, which is the oldest added, keeping 32.
    if (m_places.size() > kMaxPlaces) {
        m_places.erase(m_places.begin());
    }
    save();
}

void SignInCookies::remove(const web::HttpCookie& cookie) {
    // erase_if returns how many places went, so the file is rewritten only when at least one
    // matched.
    if (std::erase_if(m_places, [&cookie](const Place& place) { return same_place(place, cookie); }) > 0) {
        save();
    }
}

void SignInCookies::save() const {
    // The list is written in its current order, so the oldest-first order that the limit relies on
    // survives a restart.
    Json places = Json::array();
    for (const Place& place : m_places) {
        places.push_back({{"name", place.name}, {"domain", place.domain}, {"path", place.path}});
    }
    // The service's JSON holds UTF-8 only; replacing stray bytes just keeps the dump from throwing.
    if (!FFileTool::write_atomically(m_path, places.dump(-1, ' ', false, Json::error_handler_t::replace))) {
        logf("sign-in cookies: cannot write %s", m_path.c_str());
    }
}

} // namespace vz
