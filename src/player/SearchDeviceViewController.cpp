/*
 * Shows the DLNA renderers found on the network and lets the user pick one. view_did_load builds
 * the table, the spinner and the two bar buttons, registers the screen as the shared control
 * point's listener and starts a search. on_renderers only stores the latest list; on_search_end
 * reloads the table from it and takes the spinner away. Choosing a row hands that renderer to the
 * control point, reports its name through connectedDevice and dismisses the screen. refresh relies
 * on the table and the spinner, so it runs only after setUpUI and makeActivityView.
 */
#include "player/SearchDeviceViewController.h"

#include "base/Log.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationScreen.h"
#include "platform/ui/UiContext.h"
#include "platform/ui/Window.h"
#include "platform/upnp/DlnaControlPoint.h"

#include <algorithm>

namespace vz {

SearchDeviceViewController::SearchDeviceViewController(UiContext& ui) : Screen(ui, kClassName) {}

SearchDeviceViewController::~SearchDeviceViewController() = default;

void SearchDeviceViewController::view_did_load() {
    view().set_background_color(Color::white());
    set_title("搜索设备");
    setUpUI();
    makeActivityView();
    m_rightButton = make_bar_button("重新搜索", &SearchDeviceViewController::refresh);
    set_right_bar_item(m_rightButton);
    m_leftButton = make_bar_button("取消", &SearchDeviceViewController::cancel);
    set_left_bar_item(m_leftButton);
    m_dlnaManager = upnp::DlnaControlPoint::shared();
    if (m_dlnaManager) {
        // An aliasing pointer that shares the screen's ownership but points at its listener base;
        // shared_from_this needs the screen to be held by a shared_ptr already.
        m_dlnaManager->set_listener(
            std::shared_ptr<upnp::DlnaListener>(shared_from_this(), static_cast<upnp::DlnaListener*>(this)));
    } else {
        log_line("dlna: no control point to search with");
    }
    // Must come after setUpUI and makeActivityView, because refresh reloads m_baseV and shows
    // m_activityView.
    refresh();
}

void SearchDeviceViewController::setUpUI() {
    m_baseV = std::make_shared<TableView>(list_frame());
    view().add_subview(m_baseV);
    auto self = shared_from_this();
    // As with the listener, the table gets aliasing pointers to the delegate and data source
    // bases, which share the screen's control block.
    m_baseV->set_delegate(std::shared_ptr<TableViewDelegate>(self, static_cast<TableViewDelegate*>(this)));
    m_baseV->set_data_source(
        std::shared_ptr<TableViewDataSource>(self, static_cast<TableViewDataSource*>(this)));
    m_baseV->set_row_height(kRowHeight);
    m_baseV->set_footer_view(std::make_shared<View>());
}

Rect SearchDeviceViewController::list_frame() {
    const Rect bounds = view().bounds();
    double top = bounds.y();
    // The bar of the navigation stack lies over the top of this screen's view.
    if (NavigationScreen* navigation = navigation_screen();
        navigation && navigation->is_view_loaded() && !navigation->bar_hidden()) {
        const View& bar = navigation->bar();
        if (bar.superview() && bar.superview() == view().superview()) {
            // The bar's bottom, in the superview's coordinates, is converted into this view's:
            // with the bar ending at 88 and the view's frame at y 0, top becomes 88. A view
            // already placed at y 88 gives 0 + 88 - 88 = 0, so the list keeps the bounds' top.
            top = std::max(top, bounds.y() + bar.frame().max_y() - view().frame().y());
        }
    }
    // The height is clamped at zero when the bar covers the whole view.
    return Rect{bounds.x(), top, bounds.width(), std::max(0.0, bounds.max_y() - top)};
}

void SearchDeviceViewController::view_will_layout_subviews() {
    if (!m_baseV) {
        return;
    }
    m_baseV->set_frame(list_frame());
    // The rows shown follow the new width; a reload would show results that wait for the end.
    const double width = m_baseV->bounds().width();
    // Only section 0 is walked, since number_of_rows takes no notice of the section and the table
    // has only one.
    for (std::size_t row = 0; row < m_baseV->number_of_rows(0); ++row) {
        if (TableViewCell* cell = m_baseV->cell_at({0, row})) {
            const Rect frame = cell->frame();
            cell->set_frame(Rect{frame.x(), frame.y(), width, frame.height()});
        }
    }
}

void SearchDeviceViewController::makeActivityView() {
    m_activityView = std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::Large);
    m_activityView->set_color(Color::light_gray());
    place_spinner();
}

void SearchDeviceViewController::place_spinner() {
    m_activityView->size_to_fit();
    // Centred on the window's current width at a fixed height, so each refresh places it again in
    // case the window has changed size.
    m_activityView->set_center(Point{ui().window().bounds().width() / 2, kSpinnerY});
}

std::shared_ptr<Button>
SearchDeviceViewController::make_bar_button(const std::string& title,
                                            void (SearchDeviceViewController::*action)()) {
    auto button = std::make_shared<Button>(ButtonType::Custom);
    button->set_frame(Rect{0, 0, 100, 60});
    button->set_title(title);
    // The title takes the resource colour only when "darkColor" exists; otherwise the button keeps
    // its default title colour.
    if (auto dark = ui().resources().color("darkColor")) {
        button->set_title_color(*dark);
    }
    std::weak_ptr<Screen> weak_self = weak_from_this();
    // The weak pointer makes taps after the screen has gone do nothing; the pointer to member
    // picks refresh or cancel.
    button->add_target(this, title, ControlEvent::TouchUpInside, [weak_self, action](Control&) {
        if (auto self = std::static_pointer_cast<SearchDeviceViewController>(weak_self.lock())) {
            ((*self).*action)();
        }
    });
    return button;
}

void SearchDeviceViewController::refresh() {
    // Old rows are cleared from the table before the new search, so stale devices are never shown
    // while it runs.
    m_devicesArr.clear();
    m_baseV->reload_data();
    if (m_dlnaManager) {
        m_dlnaManager->search();
    }
    place_spinner();
    view().add_subview(m_activityView);
    // The spinner starts even when there is no control point, and then no search is started at
    // all.
    m_activityView->start_animating();
}

void SearchDeviceViewController::cancel() {
    // A running search goes on in the control point; its results reach no one.
    dismiss(true);
}

void SearchDeviceViewController::on_renderers(const std::vector<upnp::RendererDescription>& renderers) {
    // Kept until the search ends, so that the rows do not move under the finger.
    m_devicesArr = renderers;
}

void SearchDeviceViewController::on_search_end() {
    // m_baseV and m_activityView exist only once the view has loaded, so an earlier end of search
    // is ignored.
    if (!is_view_loaded()) {
        return;
    }
    m_baseV->reload_data();
    m_activityView->stop_animating();
    m_activityView->remove_from_superview();
    if (m_devicesArr.empty()) {
        log_line("dlna: no renderer found");
    }
}

std::size_t SearchDeviceViewController::number_of_rows(TableView&, std::size_t) {
    return m_devicesArr.size();
}

std::shared_ptr<TableViewCell> SearchDeviceViewController::cell_for_row(TableView& table, IndexPath path) {
    auto cell = table.dequeue_reusable_cell(kCellIdentifier);
    if (!cell) {
        cell = std::make_shared<TableViewCell>(kCellIdentifier);
    }
    // A row past the end of the list gets an empty label instead of reading out of range.
    cell->text_label().set_text(path.row < m_devicesArr.size() ? m_devicesArr[path.row].friendly_name : "");
    return cell;
}

std::optional<double> SearchDeviceViewController::height_for_row(TableView&, IndexPath) {
    return kRowHeight;
}

void SearchDeviceViewController::did_select_row(TableView&, IndexPath path) {
    // The list may have shrunk since the rows were drawn.
    if (path.row >= m_devicesArr.size() || !m_dlnaManager) {
        return;
    }
    m_dlnaManager->control().choose_renderer(m_devicesArr[path.row]);
    // Without a callback the renderer is still chosen, but the screen stays open.
    if (!connectedDevice) {
        return;
    }
    // Holds the screen alive while the opener's callback and dismiss run, since either may drop
    // the last other reference to it.
    auto protector = shared_from_this();
    auto renderer = m_dlnaManager->control().renderer();
    // Prefers the name the control point reports for its current renderer and falls back to the
    // row's name when it reports none.
    connectedDevice(renderer ? renderer->friendly_name : m_devicesArr[path.row].friendly_name);
    dismiss(true);
}

} // namespace vz
