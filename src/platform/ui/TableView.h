#pragma once

#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vz {

class TableView;

struct IndexPath {
    std::size_t section{0};
    std::size_t row{0};

    friend bool operator==(const IndexPath&, const IndexPath&) = default;
};

// A row of a table in the default style: one line of text.
class TableViewCell : public View {
public:
    explicit TableViewCell(std::string reuse_identifier);

    [[nodiscard]] const std::string& reuse_identifier() const { return m_reuse_identifier; }
    [[nodiscard]] Label& text_label() { return *m_text_label; }

protected:
    void layout_subviews() override;

private:
    std::string m_reuse_identifier;
    std::shared_ptr<Label> m_text_label;
};

// What a table shows. Held weakly by the table.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    [[nodiscard]] virtual std::size_t number_of_sections(TableView&) { return 1; }
    [[nodiscard]] virtual std::size_t number_of_rows(TableView& table, std::size_t section) = 0;
    [[nodiscard]] virtual std::shared_ptr<TableViewCell> cell_for_row(TableView& table, IndexPath path) = 0;
};

// What a table tells about itself. Held weakly by the table.
class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;
    // Nothing means the table's row_height.
    [[nodiscard]] virtual std::optional<double> height_for_row(TableView&, IndexPath) { return std::nullopt; }
    virtual void did_select_row(TableView&, IndexPath) {}
};

// A vertical list of rows in sections. reload_data asks the data source again; a tap on a row
// (a touch that does not move more than a few points) tells the delegate; a drag scrolls.
class TableView : public ScrollView {
public:
    explicit TableView(Rect frame = {});

    void set_data_source(std::weak_ptr<TableViewDataSource> source) { m_data_source = std::move(source); }
    void set_delegate(std::weak_ptr<TableViewDelegate> delegate) { m_delegate = std::move(delegate); }
    [[nodiscard]] double row_height() const { return m_row_height; }
    void set_row_height(double height) { m_row_height = height; }
    void set_footer_view(std::shared_ptr<View> footer);
    [[nodiscard]] const std::shared_ptr<View>& footer_view() const { return m_footer; }

    void reload_data();
    // A cell put aside by the last reload under that identifier, or nothing.
    [[nodiscard]] std::shared_ptr<TableViewCell> dequeue_reusable_cell(const std::string& identifier);

    [[nodiscard]] std::size_t number_of_rows(std::size_t section) const;
    [[nodiscard]] TableViewCell* cell_at(IndexPath path) const;
    [[nodiscard]] std::optional<IndexPath> index_path_at(Point point) const;

    // Touches on rows come to the table itself.
    [[nodiscard]] View* hit_test(Point point) override;
    void touches_ended(const Touch& touch) override;

private:
    struct Row {
        IndexPath path;
        std::shared_ptr<TableViewCell> cell;
    };

    std::weak_ptr<TableViewDataSource> m_data_source;
    std::weak_ptr<TableViewDelegate> m_delegate;
    double m_row_height{44};
    std::shared_ptr<View> m_footer;
    std::vector<Row> m_rows;
    std::map<std::size_t, std::size_t> m_rows_per_section;
    std::multimap<std::string, std::shared_ptr<TableViewCell>> m_reusable;
};

} // namespace vz
