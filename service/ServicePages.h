#pragma once

#include "DemoFiles.h"

#include "platform/http/EmbeddedServer.h"

#include <optional>
#include <string>

namespace vz::service {

// The service's web pages, read from files on every request: the home page, "download_home",
// "my_page", "login_tip", "login", "reg", "xy" and "login_success", and their scripts under
// "static/". In a page, {{BASE}} becomes the service's address, {{DEMO_FILES}} the home page's
// file list and {{USER}} the signed-in user.
class ServicePages {
public:
    ServicePages(std::string pages_dir, const DemoFiles& demo_files);

    // The page or script of the request, or nothing when the path names none.
    [[nodiscard]] std::optional<http::ServerResponse> handle(const http::ServerRequest& request,
                                                             const std::string& base_url) const;

    // The user named by the request's "user_id" cookie; empty when signed out.
    [[nodiscard]] static std::string signed_in_user(const http::ServerRequest& request);

private:
    [[nodiscard]] http::ServerResponse page(const std::string& file, const http::ServerRequest& request,
                                            const std::string& base_url) const;
    [[nodiscard]] http::ServerResponse sign_in(const http::ServerRequest& request,
                                               const std::string& base_url) const;
    [[nodiscard]] std::optional<http::ServerResponse> static_file(const std::string& name) const;

    std::string m_pages_dir;
    const DemoFiles& m_demo_files;
};

} // namespace vz::service
