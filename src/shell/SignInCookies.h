#pragma once

#include "platform/web/CookieStore.h"

#include <string>
#include <vector>

namespace vz {

// Where sign-in has stored its cookies: the name, domain and path of each, whatever domain the
// service named. Kept in a file of the library folder, because the cookies outlive the launch and
// replacing or deleting them must find them after a restart too. Values are never kept.
// Main loop only.
class SignInCookies {
public:
    static constexpr const char* kFileName = "sign-in-cookies.json";

    // Reads the folder's file; a missing or damaged one counts as empty.
    explicit SignInCookies(const std::string& library_folder);

    // Whether sign-in stored a cookie of that name, domain (in any case) and path.
    [[nodiscard]] bool contains(const web::HttpCookie& cookie) const;
    // Notes a cookie that sign-in is about to store, or forgets one that is being deleted. Either
    // is written to the file at once; a failed write keeps the change for this launch only.
    void add(const web::HttpCookie& cookie);
    void remove(const web::HttpCookie& cookie);

private:
    struct Place {
        std::string name;
        std::string domain;
        std::string path;
    };
    [[nodiscard]] static bool same_place(const Place& place, const web::HttpCookie& cookie);
    void save() const;

    std::string m_path;
    std::vector<Place> m_places;
};

} // namespace vz
