/*
 * Paints products as cards, three to a line. The model turns a data snapshot into rows of finished
 * text and keeps a second list of pointers to the rows that match the search. The delegate gets
 * such a row through RowRole, takes its picture from the model's cache and draws the card by hand.
 * Rows point at the snapshot's own products, so once that snapshot is replaced the model needs
 * setProducts() before it is read again. The view follows a new width by itself, but after a
 * change in the number of cards its owner has to call fit().
 */
#include "ProductGrid.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QStyledItemDelegate>

#include "Attachments.h"
#include "FormFields.h"
#include "Format.h"
#include "ListCells.h"
#include "Palette.h"
#include "ProductFigures.h"
#include "Snapshot.h"
#include "Theme.h"

namespace korvela::screens {

namespace {

// The model scales pictures to this size and the delegate draws them unscaled, so both must use
// the same value.
constexpr int PICTURE = 56;
constexpr int PADDING = 16;

// One card as the product list used to build it from widgets: picture, badge and SKU, name,
// attributes, price, cost and what a piece leaves.
class ProductCardDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        const auto* view = qobject_cast<const QListView*>(option.widget);
        return view ? view->gridSize()
                    : QSize(300, ProductGridView::CARD_HEIGHT + ProductGridView::GAP);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The row travels through QVariant as const void*, so the type here must match what data()
        // puts in. The model cast likewise needs the view to sit directly on a ProductCardModel,
        // without a proxy between them.
        const auto* row = static_cast<const ProductCardRow*>(
            index.data(ProductCardModel::RowRole).value<const void*>());
        const auto* model = static_cast<const ProductCardModel*>(index.model());
        if (!row) return;
        const auto* view = qobject_cast<const QListView*>(option.widget);
        const shell::Palette& palette = shell::currentPalette();

        // The cell is a third of the width; the card leaves a gap to the next one, and the
        // outer cards line up with the page's edges.
        const int width = view ? view->viewport()->width() : option.rect.width() * 3;
        const int gap = ProductGridView::GAP;
        // In a viewport 928 wide the two gaps take 28 and a card gets 300. Cells are 309 wide, so
        // lefts of 0, 309 and 618 give columns 0, 1 and 2, and the cards start at 0, 314 and 628.
        // The last one ends at 928, the right edge.
        const double cardWidth = (width - 2.0 * gap) / ProductGridView::COLUMNS;
        const int cell = std::max(1, option.rect.width());
        const int column = std::clamp(option.rect.left() / cell, 0, ProductGridView::COLUMNS - 1);
        const QRectF card(column * (cardWidth + gap), option.rect.top(), cardWidth,
                          ProductGridView::CARD_HEIGHT);

        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(QPen(palette.border, 1));
        p->setBrush(palette.surface);
        p->drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);

        const QRectF inner = card.adjusted(PADDING, PADDING, -PADDING, -PADDING);
        const QRectF picture(inner.left(), inner.top(), PICTURE, PICTURE);
        QPainterPath rounded;
        rounded.addRoundedRect(picture, 10, 10);
        if (const QPixmap& image = model->picture(*row); !image.isNull()) {
            p->save();
            // The clip to the rounded corners sits in its own save and restore, or it would cut
            // off what is drawn after the picture.
            p->setClipPath(rounded);
            p->drawPixmap(picture.topLeft(), image);
            p->restore();
        } else {
            p->fillPath(rounded, palette.surfaceAlt);
            p->strokePath(rounded, QPen(palette.border, 1));
            p->setPen(palette.muted);
            p->setFont(pixelFace(16, QFont::Bold));
            p->drawText(picture, Qt::AlignCenter, QStringLiteral("KOR"));
        }

        // Beside the picture: badge and SKU, the name, the attributes.
        const double left = picture.right() + 12;
        const double right = inner.right();
        QFont badgeFont = pixelFace(11, QFont::DemiBold);
        const QString badge =
            row->product->isActive ? QStringLiteral("販売中") : QStringLiteral("無効");
        const QFontMetricsF badgeMetrics(badgeFont);
        const QRectF badgeBox(left, inner.top(), badgeMetrics.horizontalAdvance(badge) + 16,
                              badgeMetrics.height() + 2);
        p->setPen(Qt::NoPen);
        p->setBrush(palette.surfaceAlt);
        p->drawRoundedRect(badgeBox, 9, 9);
        p->setFont(badgeFont);
        p->setPen(row->product->isActive ? palette.positive : palette.muted);
        p->drawText(badgeBox, Qt::AlignCenter, badge);
        const QFont hint = pixelFace(12);
        const QFontMetricsF hintMetrics(hint);
        p->setFont(hint);
        p->setPen(palette.muted);
        const QRectF skuBox(badgeBox.right() + 6, badgeBox.top(), right - badgeBox.right() - 6,
                            badgeBox.height());
        p->drawText(skuBox, Qt::AlignLeft | Qt::AlignVCenter,
                    hintMetrics.elidedText(row->sku, Qt::ElideRight, skuBox.width()));
        const QFont title = pixelFace(14, QFont::DemiBold);
        const QFontMetricsF titleMetrics(title);
        const QRectF nameBox(left, badgeBox.bottom() + 2, right - left, titleMetrics.height());
        p->setFont(title);
        p->setPen(palette.text);
        p->drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter,
                    titleMetrics.elidedText(row->name, Qt::ElideRight, nameBox.width()));
        p->setFont(hint);
        p->setPen(palette.muted);
        const QRectF attributeBox(left, nameBox.bottom(), right - left, hintMetrics.height());
        p->drawText(attributeBox, Qt::AlignLeft | Qt::AlignVCenter,
                    hintMetrics.elidedText(row->attributes, Qt::ElideRight, attributeBox.width()));

        // Below: the price, the cost and the margin of a piece.
        const QFont value = pixelFace(22, QFont::Bold);
        const QFontMetricsF valueMetrics(value);
        // From here down a box starts at the bottom of the one before, so a larger font moves all
        // that follows. The card's height is fixed: of its 168, padding takes 32 and the picture
        // 56, which leaves 80 for these three lines and their gaps.
        const QRectF priceBox(inner.left(), picture.bottom() + 6, inner.width(),
                              valueMetrics.height());
        p->setFont(value);
        p->setPen(palette.text);
        p->drawText(priceBox, Qt::AlignLeft | Qt::AlignVCenter, row->price);
        p->setFont(hint);
        p->setPen(palette.muted);
        const QRectF costBox(inner.left(), priceBox.bottom() + 4, inner.width(),
                             hintMetrics.height());
        p->drawText(costBox, Qt::AlignLeft | Qt::AlignVCenter,
                    hintMetrics.elidedText(row->cost, Qt::ElideRight, costBox.width()));
        const QFont body = pixelFace(13);
        const QRectF marginBox(inner.left(), costBox.bottom() + 4, inner.width(),
                               QFontMetricsF(body).height());
        p->setFont(hint);
        // Percentage and amount share one box, at its right and left end. The percentage comes
        // first, while the pen is still muted.
        p->drawText(marginBox, Qt::AlignRight | Qt::AlignVCenter, row->marginPct);
        p->setFont(body);
        p->setPen(row->losing ? palette.negative : palette.positive);
        p->drawText(marginBox, Qt::AlignLeft | Qt::AlignVCenter, row->margin);
        p->restore();
    }
};

}  // namespace

void ProductCardModel::setProducts(const domain::DataSnapshot& data) {
    beginResetModel();
    // m_shown still points into the old rows once this clears them; the reset around the whole
    // method tells the view not to rely on them in between.
    m_all.clear();
    m_all.reserve(data.products.size());
    m_pictures.clear();
    for (const Product& product : data.products) {
        const ProductCard f = productCard(product, data);
        m_all.push_back({&product, qText(product.name), qText(product.sku), qText(f.attributes),
                         yen(product.price),
                         QStringLiteral("原価 ") + yen(f.unitCost) + QStringLiteral(" ・ ") +
                             QString::number(f.sold) + QStringLiteral("個販売"),
                         QStringLiteral("1個あたり ") + yen(f.unitMargin),
                         qText(domain::formatPercent(f.marginPct)), f.unitMargin < 0});
    }
    // Pointers are taken after m_all is complete, since a vector that grows may move its elements.
    // The stored search is applied again, so a reload keeps the filter.
    m_shown.clear();
    for (const ProductCardRow& row : m_all)
        if (productMatches(*row.product, m_search)) m_shown.push_back(&row);
    endResetModel();
}

void ProductCardModel::setSearch(const std::string& search) {
    // setProducts() has already filtered by the stored search, so the same text with cards showing
    // needs no second reset.
    if (search == m_search && !m_shown.empty()) return;
    beginResetModel();
    m_search = search;
    m_shown.clear();
    for (const ProductCardRow& row : m_all)
        if (productMatches(*row.product, m_search)) m_shown.push_back(&row);
    endResetModel();
}

int ProductCardModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant ProductCardModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(m_shown.size())) return {};
    const ProductCardRow& row = *m_shown[std::size_t(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
        case Qt::ToolTipRole:
            return row.name;
        case RowRole:
            // Valid until the next setProducts(), which rebuilds m_all; a search leaves the rows
            // where they are.
            return QVariant::fromValue(static_cast<const void*>(&row));
        case IdRole:
            return QVariant::fromValue<qlonglong>(row.product->id);
        case PriceRole:
            return row.price;
        case CostRole:
            return row.cost;
        case MarginPctRole:
            return row.marginPct;
        case PictureRole:
            return !picture(row).isNull();
        default:
            return {};
    }
}

// Keyed by product id and filled on first use, from a const method, hence the mutable map. A null
// picture is stored too, so a product without one is not looked up again until setProducts()
// empties the cache.
const QPixmap& ProductCardModel::picture(const ProductCardRow& row) const {
    const auto found = m_pictures.find(row.product->id);
    if (found != m_pictures.end()) return found->second;
    QPixmap image = shell::storedPicture(row.product->imagePath, QSize(PICTURE, PICTURE),
                                         Qt::KeepAspectRatioByExpanding);
    // The image is scaled until it covers the square, then cut from its top left corner: 200 by
    // 100 becomes 112 by 56, of which the left 56 columns stay.
    if (!image.isNull())
        image = image
                    .scaled(QSize(PICTURE, PICTURE), Qt::KeepAspectRatioByExpanding,
                            Qt::SmoothTransformation)
                    .copy(0, 0, PICTURE, PICTURE);
    // References into an unordered_map survive later inserts, so callers may hold this one until
    // the cache is cleared.
    return m_pictures.emplace(row.product->id, std::move(image)).first->second;
}

ProductGridView::ProductGridView(QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("productGrid"));
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setUniformItemSizes(true);
    setUpCardList(this);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setCursor(Qt::PointingHandCursor);
    setItemDelegate(new ProductCardDelegate(this));
}

void ProductGridView::fit() {
    const int width = std::max(COLUMNS, viewport()->width());
    const QSize cell(width / COLUMNS, CARD_HEIGHT + GAP);
    if (gridSize() != cell) setGridSize(cell);
    const int count = model() ? model()->rowCount() : 0;
    // Rounds up: 7 cards give (7 + 2) / 3 = 3 rows and a height of 3 × 182 − 14 = 532, as the last
    // row needs no gap. No cards would give −14, hence the floor of 0.
    const int rows = (count + COLUMNS - 1) / COLUMNS;
    setFixedHeight(std::max(0, rows * cell.height() - GAP));
}

void ProductGridView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // fit() sets the height, which can bring another resize event; its width is unchanged, so it
    // ends here.
    if (event->size().width() != event->oldSize().width()) fit();
}

}  // namespace korvela::screens
