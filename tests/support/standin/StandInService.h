#pragma once

#include "MediaLibrary.h"
#include "ServiceServer.h"
#include "ServiceSite.h"

#include <string>
#include <vector>

namespace vz::test {

// The whole stand-in service (pages, JSON API, media and parts) in-process on a free loopback
// port, for one test. requests() reads back what clients sent.
class StandInService {
public:
    // Listen::Any also makes it reachable on the host's other addresses, under the same port.
    explicit StandInService(service::ServiceSite::Options options = {},
                            service::ServiceServer::Listen listen = service::ServiceServer::Listen::Loopback);
    ~StandInService();
    StandInService(const StandInService&) = delete;
    StandInService& operator=(const StandInService&) = delete;

    // "http://127.0.0.1:<port>/": the service base URL that the app appends paths to.
    [[nodiscard]] std::string base_url() const { return m_server.base_url(); }
    [[nodiscard]] std::string url(const std::string& path) const { return base_url() + path; }

    [[nodiscard]] std::vector<service::RecordedRequest> requests(const std::string& path = {}) {
        return m_site.request_log().requests(path);
    }
    [[nodiscard]] service::ServiceSite& site() { return m_site; }
    [[nodiscard]] service::MediaLibrary& media() { return m_media; }
    [[nodiscard]] service::ServiceServer& server() { return m_server; }

private:
    service::ServiceServer m_server;
    service::MediaLibrary m_media;
    service::ServiceSite m_site;
};

} // namespace vz::test
