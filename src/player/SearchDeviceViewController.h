#pragma once

#include "platform/ui/Screen.h"
#include "platform/ui/TableView.h"
#include "platform/upnp/DlnaListener.h"
#include "platform/upnp/RendererDescription.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vz {

class ActivityIndicator;
class Button;
namespace upnp {
class DlnaControlPoint;
}

// The list of DLNA renderers on the network, from a 5 s search, on which the user picks the TV
// to cast to. The list on screen changes only when a search starts (to empty) and when it ends.
class SearchDeviceViewController : public Screen,
                                   public upnp::DlnaListener,
                                   public TableViewDataSource,
                                   public TableViewDelegate {
public:
    static constexpr const char* kClassName = "SearchDeviceViewController";
    static constexpr const char* kCellIdentifier = "SearchDevicesVC";
    static constexpr double kRowHeight = 60;
    static constexpr double kSpinnerY = 200;

    explicit SearchDeviceViewController(UiContext& ui);
    ~SearchDeviceViewController() override;

    // Called with the chosen renderer's friendly name; set by the opener.
    std::function<void(const std::string& name)> connectedDevice;

    // "重新搜索": empties the list and starts a search.
    void refresh();
    // "取消".
    void cancel();

    [[nodiscard]] const std::vector<upnp::RendererDescription>& devicesArr() const { return m_devicesArr; }
    [[nodiscard]] TableView& baseV() const { return *m_baseV; }
    [[nodiscard]] ActivityIndicator& activityView() const { return *m_activityView; }
    [[nodiscard]] Button& rightButton() const { return *m_rightButton; }
    [[nodiscard]] Button& leftButton() const { return *m_leftButton; }

    // Screen.
    void view_did_load() override;
    void view_will_layout_subviews() override;
    // "取消".
    bool back_action() override {
        cancel();
        return true;
    }

    // DlnaListener.
    void on_renderers(const std::vector<upnp::RendererDescription>& renderers) override;
    void on_search_end() override;

    // Table.
    [[nodiscard]] std::size_t number_of_rows(TableView& table, std::size_t section) override;
    [[nodiscard]] std::shared_ptr<TableViewCell> cell_for_row(TableView& table, IndexPath path) override;
    [[nodiscard]] std::optional<double> height_for_row(TableView& table, IndexPath path) override;
    void did_select_row(TableView& table, IndexPath path) override;

private:
    void setUpUI();
    void makeActivityView();
    std::shared_ptr<Button> make_bar_button(const std::string& title,
                                            void (SearchDeviceViewController::*action)());
    void place_spinner();
    // The view below the navigation bar, where the list goes.
    [[nodiscard]] Rect list_frame();

    std::shared_ptr<TableView> m_baseV;
    std::shared_ptr<ActivityIndicator> m_activityView;
    std::shared_ptr<Button> m_rightButton;
    std::shared_ptr<Button> m_leftButton;
    std::vector<upnp::RendererDescription> m_devicesArr;
    std::shared_ptr<upnp::DlnaControlPoint> m_dlnaManager;
};

} // namespace vz
