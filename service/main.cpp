// The stand-in service: media files and their parts for the app and its tests.
#include "MediaLibrary.h"
#include "ServiceServer.h"
#include "ServiceSite.h"

#include "base/Log.h"

#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Written only by the signal handler and read by the wait loop; sig_atomic_t is the type a handler
// may write.
volatile std::sig_atomic_t g_stop = 0;

void request_stop(int) {
    g_stop = 1;
}

int usage() {
    vz::log_line("usage: verezod-service [--port N] [--media DIR]");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    long port = 7080;
    std::string media_dir = "service/media";
    for (int index = 1; index < argc; ++index) {
        const std::string_view option = argv[index];
        // Every option takes a value, so an option in last place is a usage error.
        if (index + 1 >= argc) {
            return usage();
        }
        if (option == "--port") {
            char* end = nullptr;
            port = std::strtol(argv[++index], &end, 10);
            // Text after the number, or a value outside 0..65535, is refused; 0 lets the server
            // pick a free port.
            if (end == nullptr || *end != '\0' || port < 0 || port > 65535) {
                return usage();
            }
        } else if (option == "--media") {
            media_dir = argv[++index];
        } else {
            return usage();
        }
    }

    vz::service::ServiceServer server;
    vz::service::MediaLibrary media(media_dir);
    // The media routes go in before the site's, and all routes before start, since handlers read
    // the table unlocked.
    media.install(server);
    // Further parts of the service add their routes here, before start().
    vz::service::ServiceSite site(vz::service::ServiceSite::Options{}, media);
    site.install(server);

    if (auto started = server.start(static_cast<std::uint16_t>(port)); !started) {
        vz::logf("verezod-service: %s", started.error().message.c_str());
        return 1;
    }
    vz::logf("verezod-service: listening on %s, media from %s", server.base_url().c_str(), media_dir.c_str());

    struct sigaction action {};
    action.sa_handler = &request_stop;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGINT, &action, nullptr) != 0 || sigaction(SIGTERM, &action, nullptr) != 0) {
        vz::log_line("verezod-service: cannot handle signals");
        return 1;
    }
    // Ignoring SIGPIPE keeps a write to a closed client connection from ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    // sigsuspend with an empty mask sleeps until any signal arrives; the flag is checked again
    // because other signals also wake it.
    while (g_stop == 0) {
        sigsuspend(&none);
    }
    // The server is declared first and so destroyed last, yet its handlers refer to site and
    // media; stopping it here ends them before those go.
    server.stop();
    return 0;
}
