#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QPixmap>

#include <string>
#include <unordered_map>
#include <vector>

#include "Records.h"

namespace korvela::domain {
struct DataSnapshot;
}

namespace korvela::screens {

// What one product card shows, made once per load.
struct ProductCardRow {
    const Product* product = nullptr;
    QString name;
    QString sku;
    QString attributes;
    QString price;
    QString cost;    // "原価 ¥… ・ N個販売"
    QString margin;  // "1個あたり ¥…"
    QString marginPct;
    bool losing = false;
};

// The cards of the products that match the search, in list order.
class ProductCardModel : public QAbstractListModel {
public:
    enum Role {
        RowRole = Qt::UserRole + 1,
        IdRole,
        PriceRole,
        CostRole,
        MarginPctRole,
        PictureRole
    };

    using QAbstractListModel::QAbstractListModel;

    void setProducts(const domain::DataSnapshot& data);
    void setSearch(const std::string& search);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // The picture of a row, read from its file once and kept.
    const QPixmap& picture(const ProductCardRow& row) const;

private:
    std::vector<ProductCardRow> m_all;
    std::vector<const ProductCardRow*> m_shown;
    std::string m_search;
    mutable std::unordered_map<RecordId, QPixmap> m_pictures;
};

// The cards in three columns, painted by a delegate for the rows in view only. The view is
// as tall as its rows: the page around it scrolls.
class ProductGridView : public QListView {
public:
    static constexpr int COLUMNS = 3;
    static constexpr int CARD_HEIGHT = 168;
    static constexpr int GAP = 14;

    explicit ProductGridView(QWidget* parent = nullptr);
    // Follows the rows: the grid's cell and the view's height.
    void fit();

protected:
    void resizeEvent(QResizeEvent* event) override;
};

}  // namespace korvela::screens
