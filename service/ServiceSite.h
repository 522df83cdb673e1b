#pragma once

#include "CarrierGateway.h"
#include "ClientApi.h"
#include "DemoFiles.h"
#include "MediaLibrary.h"
#include "RequestLog.h"
#include "ServicePages.h"
#include "ServiceServer.h"

#include "base/Clock.h"

#include <memory>
#include <string>

namespace vz::service {

// The service's pages, its JSON API under "client/" and the debug endpoints that read back
// what clients sent:
//   GET  debug/requests[?path=/client/splash]  {"requests": [{method, path, arguments, headers, form, body}]}
//   POST debug/clear                            forgets the recorded requests
//   POST debug/reply  path=&status=&body=      a canned answer for one path; without body, the real one again
//   POST debug/carrier kind=                    the kind of the carrier's next tokens ("ok", "new", "busy", "bad")
// and, for the one-click login kit, the carrier's gateway at "carrier/token".
class ServiceSite {
public:
    struct Options {
        // The page files; by default those of the source tree.
        std::string pages_dir;
        // The sample video and splash picture made at build time; by default those of the build.
        std::string generated_media_dir;
        ClientApi::Options client;
    };

    ServiceSite(Options options, MediaLibrary& media, const Clock& clock = system_clock());

    // Adds the routes of the pages, "client/", "static/" and "debug/".
    void install(ServiceServer& server);

    [[nodiscard]] RequestLog& request_log() { return m_log; }
    [[nodiscard]] ClientApi& client_api() { return m_client_api; }
    [[nodiscard]] CarrierGateway& carrier() { return m_carrier; }

    // Where the build put the page files and the generated media.
    [[nodiscard]] static std::string default_pages_dir();
    [[nodiscard]] static std::string default_generated_media_dir();

private:
    http::ServerResponse handle(const http::ServerRequest& request, const std::string& fallback_base);
    http::ServerResponse debug(const http::ServerRequest& request);

    RequestLog m_log;
    ClientApi m_client_api;
    CarrierGateway m_carrier;
    DemoFiles m_demo_files;
    ServicePages m_pages;
};

} // namespace vz::service
