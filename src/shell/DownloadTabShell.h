#pragma once

#include "downloads/DownloadPageShell.h"
#include "platform/ui/TabScreen.h"

#include <memory>
#include <string>

namespace vz {

class SecondViewController;
class webServer;

// The tab bar screen as far as the download page needs it: three tabs with the download page
// at tab 1, whose view loads with the shell so that the page starts loading at launch. The main
// page and my page are empty screens for now.
class DownloadTabShell : public TabScreen, public DownloadPageShell {
public:
    static constexpr const char* kClassName = "tabBarController";
    static constexpr std::size_t kDownloadTab = 1;

    DownloadTabShell(UiContext& ui, std::weak_ptr<webServer> server,
                     std::shared_ptr<SecondViewController> downloads);

    void view_did_load() override;

    // DownloadPageShell
    [[nodiscard]] std::shared_ptr<webServer> localServer() const override { return m_localServer.lock(); }
    void home_open_magnet(const std::string& link) override;

    [[nodiscard]] SecondViewController& download_page() const { return *m_downloads; }
    // The last link handed to the main page.
    [[nodiscard]] const std::string& last_magnet() const { return m_last_magnet; }

private:
    std::weak_ptr<webServer> m_localServer;
    std::shared_ptr<SecondViewController> m_downloads;
    std::string m_last_magnet;
};

} // namespace vz
