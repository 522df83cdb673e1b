/*
 * Serves the media library and the site from one server on a free port (port 0), reporting a
 * failed start as a test failure; teardown lets held media go before stopping the server.
 */
#include "StandInService.h"

#include <gtest/gtest.h>

#include <utility>

namespace vz::test {

StandInService::StandInService(service::ServiceSite::Options options, service::ServiceServer::Listen listen)
    : m_site(std::move(options), m_media) {
    m_media.install(m_server);
    m_site.install(m_server);
    auto started = m_server.start(0, listen);
    if (!started) {
        ADD_FAILURE() << "stand-in service did not start: " << started.error().message;
    }
}

StandInService::~StandInService() {
    m_media.release_held();
    m_server.stop();
}

} // namespace vz::test
