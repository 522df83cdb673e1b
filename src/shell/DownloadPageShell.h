#pragma once

#include <memory>
#include <string>

namespace vz {

class webServer;

// What the download page needs of the tab bar screen that holds it: the local server and the
// way to hand a magnet link to the main page. The page finds it through its tab screen.
class DownloadPageShell {
public:
    virtual ~DownloadPageShell() = default;

    // The process's local server, held weakly; empty once it is gone.
    [[nodiscard]] virtual std::shared_ptr<webServer> localServer() const = 0;
    // Selects the main page and hands it the link.
    virtual void home_open_magnet(const std::string& link) = 0;
};

} // namespace vz
