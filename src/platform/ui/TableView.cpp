/*
 * Shows rows as cells stacked downward inside a scroll view. reload_data moves every current cell
 * into a reuse pool keyed by identifier. It then asks the data source for sections, rows and
 * cells, and stacks each cell at the running height. It places the footer below the rows and sets
 * the content height. hit_test sends touches inside cells to the table, so touches_ended can turn
 * a tap's point into an index path for the delegate, while drags scroll.
 */
#include "platform/ui/TableView.h"

#include <algorithm>

namespace vz {

TableViewCell::TableViewCell(std::string reuse_identifier) : m_reuse_identifier(std::move(reuse_identifier)) {
    set_class_name("TableViewCell");
    set_background_color(Color::white());
    m_text_label = std::make_shared<Label>();
    add_subview(m_text_label);
}

void TableViewCell::layout_subviews() {
    Rect b = bounds();
    // Insets of 16 points on each side; a cell narrower than 32 gives the label width 0, not a
    // negative width.
    m_text_label->set_frame({16, 0, std::max(0.0, b.width() - 32), b.height()});
}

TableView::TableView(Rect frame) : ScrollView(frame) {
    set_class_name("TableView");
    set_background_color(Color::white());
}

void TableView::set_footer_view(std::shared_ptr<View> footer) {
    if (m_footer) {
        m_footer->remove_from_superview();
    }
    m_footer = std::move(footer);
    if (m_footer) {
        add_subview(m_footer);
        // Placed at the current content height; reload_data moves it again whenever the rows
        // change.
        m_footer->set_frame({0, content_height(), bounds().width(), m_footer->frame().height()});
    }
}

std::shared_ptr<TableViewCell> TableView::dequeue_reusable_cell(const std::string& identifier) {
    // Several cells may wait under one identifier. find returns one of them and erase removes only
    // that entry, so each dequeued cell leaves the pool.
    auto it = m_reusable.find(identifier);
    if (it == m_reusable.end()) {
        return nullptr;
    }
    auto cell = it->second;
    m_reusable.erase(it);
    return cell;
}

void TableView::reload_data() {
    // Keeps the table alive while data source calls run, when the table is owned by a shared_ptr.
    auto protector = weak_from_this().lock();
    for (auto& row : m_rows) {
        row.cell->remove_from_superview();
        // Cells go into the pool before the data source is asked, so cell_for_row can dequeue
        // them.
        m_reusable.emplace(row.cell->reuse_identifier(), row.cell);
    }
    m_rows.clear();
    m_rows_per_section.clear();
    double content_height = 0;
    auto source = m_data_source.lock();
    auto delegate = m_delegate.lock();
    if (source) {
        std::size_t sections = source->number_of_sections(*this);
        for (std::size_t section = 0; section < sections; ++section) {
            std::size_t rows = source->number_of_rows(*this, section);
            m_rows_per_section[section] = rows;
            for (std::size_t row = 0; row < rows; ++row) {
                IndexPath path{section, row};
                auto cell = source->cell_for_row(*this, path);
                // A null cell skips the row: it takes no height and is missing from m_rows,
                // although number_of_rows still counts it.
                if (!cell) {
                    continue;
                }
                double height = m_row_height;
                if (delegate) {
                    // For example, heights of 44 and 60, then nothing with row_height 44, stack
                    // cells at y 0, 44 and 104, for a content height of 148.
                    height = delegate->height_for_row(*this, path).value_or(m_row_height);
                }
                cell->set_frame({0, content_height, bounds().width(), height});
                add_subview(cell);
                m_rows.push_back({path, cell});
                content_height += height;
            }
        }
    }
    if (m_footer) {
        m_footer->set_frame({0, content_height, bounds().width(), m_footer->frame().height()});
    }
    set_content_height(content_height);
}

std::size_t TableView::number_of_rows(std::size_t section) const {
    auto it = m_rows_per_section.find(section);
    return it == m_rows_per_section.end() ? 0 : it->second;
}

TableViewCell* TableView::cell_at(IndexPath path) const {
    for (const auto& row : m_rows) {
        if (row.path == path) {
            return row.cell.get();
        }
    }
    return nullptr;
}

std::optional<IndexPath> TableView::index_path_at(Point point) const {
    for (const auto& row : m_rows) {
        // Cell frames are in the table's own coordinates, which include the scroll offset; the
        // first frame that contains the point wins.
        if (row.cell->frame().contains(point)) {
            return row.path;
        }
    }
    return std::nullopt;
}

View* TableView::hit_test(Point point) {
    View* hit = View::hit_test(point);
    if (!hit || hit == this) {
        return hit;
    }
    for (const auto& row : m_rows) {
        if (hit->is_descendant_of(*row.cell)) {
            // Any hit inside a cell, its label included, is redirected to the table so that its
            // touch handlers see the tap.
            return this;
        }
    }
    return hit;
}

void TableView::touches_ended(const Touch& touch) {
    // A touch that turned into a drag has scrolled, so it selects nothing.
    if (dragging()) {
        return;
    }
    auto path = index_path_at(touch.location_in(this));
    auto delegate = m_delegate.lock();
    if (path && delegate) {
        // Keeps the table alive while the delegate handles the selection.
        auto protector = weak_from_this().lock();
        delegate->did_select_row(*this, *path);
    }
}

} // namespace vz
