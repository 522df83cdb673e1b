/*
 * Builds the three-tab screen around the download page, with plain screens in tabs 0 and 2, and
 * records the magnet links it is asked to open.
 */
#include "shell/DownloadTabShell.h"

#include "base/Log.h"
#include "downloads/SecondViewController.h"

namespace vz {

DownloadTabShell::DownloadTabShell(UiContext& ui, std::weak_ptr<webServer> server,
                                   std::shared_ptr<SecondViewController> downloads)
    : TabScreen(ui, kClassName), m_localServer(std::move(server)), m_downloads(std::move(downloads)) {
    auto main_page = std::make_shared<Screen>(ui, "FirstViewController");
    auto my_page = std::make_shared<Screen>(ui, "myPageViewController");
    set_screens({main_page, m_downloads, my_page});
}

void DownloadTabShell::view_did_load() {
    // The pages after the first start loading at once, before their tabs are ever shown.
    for (std::size_t index = 1; index < screens().size(); ++index) {
        screen_at(index)->load_view_if_needed();
    }
}

void DownloadTabShell::home_open_magnet(const std::string& link) {
    // Tab 0 is selected, and the link is only kept and logged; nothing here loads it into a page.
    set_selected_index(0);
    m_last_magnet = link;
    logf("open magnet: %s", link.c_str());
}

} // namespace vz
