/*
 * Shows the products as a grid of cards with a search box, and swaps that list for a single
 * product's page. A change in the data store leads to refresh, which rebuilds the cards and then
 * calls applySearch to place them; typing in the search box runs applySearch alone. A click on a
 * card only changes the application state, and ProductsPage follows that state to choose the
 * visible page. The list page owns the cards through the container m_cards, which refresh replaces
 * as a whole.
 */
#include "ProductListPage.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "AppContext.h"
#include "Attachments.h"
#include "FormFields.h"
#include "Format.h"
#include "ProductDetailPage.h"
#include "ProductFigures.h"
#include "Widgets.h"

namespace korvela::screens {

using shell::makeLabel;

namespace {

// Used for the column stretch, for placing the cards and for the span of the empty-state card, so
// the grid changes width from here alone.
constexpr int COLUMNS = 3;

// One product: picture, badge, names, price and what a piece leaves after its cost.
class ProductCardWidget : public QFrame {
public:
    // The product and its figures are read only while the card is built. Afterwards the card keeps
    // just the id, so it does not depend on the record staying at the same address.
    ProductCardWidget(shell::AppContext& context, const Product& product, const ProductCard& f,
                      QWidget* parent)
        : QFrame(parent), m_context(context), m_id(product.id) {
        setProperty("role", QStringLiteral("card"));
        setObjectName(QStringLiteral("productCard"));
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(qText(product.name));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->setSpacing(6);

        auto* top = new QHBoxLayout;
        top->setSpacing(12);
        // The text stays as a placeholder when no image can be shown.
        auto* picture = makeLabel(QStringLiteral("KOR"), "logoPreview", this);
        picture->setObjectName(QStringLiteral("cardPicture"));
        picture->setFixedSize(56, 56);
        picture->setAlignment(Qt::AlignCenter);
        const QPixmap image = shell::storedPicture(product.imagePath, picture->size(),
                                                   Qt::KeepAspectRatioByExpanding);
        // Scaling by expanding fills the square but can leave one side longer, and the copy cuts
        // that off from the top left. An image of 168 × 112 becomes 84 × 56, of which the left 56
        // columns are kept.
        if (!image.isNull())
            picture->setPixmap(image
                                   .scaled(picture->size(), Qt::KeepAspectRatioByExpanding,
                                           Qt::SmoothTransformation)
                                   .copy(0, 0, 56, 56));
        top->addWidget(picture, 0, Qt::AlignTop);
        auto* names = new QVBoxLayout;
        names->setSpacing(2);
        auto* badges = new QHBoxLayout;
        badges->addWidget(
            shell::makeBadge(product.isActive ? QStringLiteral("販売中") : QStringLiteral("無効"),
                             product.isActive ? "success" : "neutral", this));
        auto* sku = makeLabel(qText(product.sku), "hint", this);
        badges->addWidget(sku);
        badges->addStretch(1);
        names->addLayout(badges);
        auto* name = makeLabel(qText(product.name), "cardTitle", this);
        name->setObjectName(QStringLiteral("cardName"));
        name->setWordWrap(true);
        names->addWidget(name);
        names->addWidget(makeLabel(qText(f.attributes), "hint", this));
        top->addLayout(names, 1);
        layout->addLayout(top);

        auto* price = makeLabel(yen(product.price), "statValue", this);
        price->setObjectName(QStringLiteral("cardPrice"));
        layout->addWidget(price);
        auto* cost = makeLabel(QStringLiteral("原価 ") + yen(f.unitCost) + QStringLiteral(" ・ ") +
                                   QString::number(f.sold) + QStringLiteral("個販売"),
                               "hint", this);
        cost->setObjectName(QStringLiteral("cardCost"));
        layout->addWidget(cost);
        auto* marginRow = new QHBoxLayout;
        auto* margin = makeLabel(QStringLiteral("1個あたり ") + yen(f.unitMargin), nullptr, this);
        margin->setObjectName(QStringLiteral("cardMargin"));
        // A margin of exactly zero counts as emerald; a price of 8800 with a unit cost of 9000
        // gives −200 and turns red.
        margin->setProperty("tone",
                            f.unitMargin >= 0 ? QStringLiteral("emerald") : QStringLiteral("red"));
        marginRow->addWidget(margin);
        marginRow->addStretch(1);
        auto* pct = makeLabel(qText(domain::formatPercent(f.marginPct)), "hint", this);
        pct->setObjectName(QStringLiteral("cardMarginPct"));
        marginRow->addWidget(pct);
        layout->addLayout(marginRow);
    }

protected:
    // Acts on release and only inside the card, so a press can still be called off by dragging the
    // pointer away before letting go.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->pos()))
            m_context.app.openProduct(m_id);
    }

private:
    shell::AppContext& m_context;
    RecordId m_id;
};

// Shows the list or the selected product's page as the application state says.
class ProductsPage : public QStackedWidget {
public:
    // Both pages are made at once and kept, so switching does not rebuild them. The direct call to
    // follow is needed for the starting state, since the signal reports only later changes.
    explicit ProductsPage(shell::AppContext& context) : m_context(context) {
        setObjectName(QStringLiteral("productsPage"));
        m_list = new ProductListPage(context, this);
        m_detail = new ProductDetailPage(context, this);
        addWidget(m_list);
        addWidget(m_detail);
        connect(&context.app, &shell::AppStore::changed, this, &ProductsPage::follow);
        follow();
    }

private:
    // The selected id in the application state is the sole criterion; nothing here remembers which
    // page was shown before.
    void follow() {
        const bool detail = m_context.app.state().selectedProductId.has_value();
        // The cast gives both branches of the conditional a common type, as the two page classes
        // are unrelated pointers otherwise.
        setCurrentWidget(detail ? static_cast<QWidget*>(m_detail) : m_list);
    }
    // The stack is as tall as the page it shows.
    QSize sizeHint() const override { return currentWidget()->sizeHint(); }
    // By default a stacked widget takes the largest hint among its pages, so a short page would
    // keep the height of a long one. The constructor adds both pages, so there is a current widget
    // to ask.
    QSize minimumSizeHint() const override { return currentWidget()->minimumSizeHint(); }

    shell::AppContext& m_context;
    ProductListPage* m_list;
    ProductDetailPage* m_detail;
};

}  // namespace

// Makes no cards. m_cards starts as a bare widget without a layout that holds the place until the
// first refresh swaps in a real grid.
ProductListPage::ProductListPage(shell::AppContext& context, QWidget* parent)
    : LivePage(parent), m_context(context) {
    setObjectName(QStringLiteral("productList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto* header = new shell::PageHeader(
        QStringLiteral("商品"), QStringLiteral("商品を登録して、1個あたりの利益を確認"), this);
    QPushButton* inventory =
        shell::makeButton(QStringLiteral("在庫へ"), "outline", "default", this);
    inventory->setObjectName(QStringLiteral("toInventoryButton"));
    QPushButton* add = shell::makeButton(QStringLiteral("商品追加"), "default", "default", this);
    add->setObjectName(QStringLiteral("addProductButton"));
    header->addAction(inventory);
    header->addAction(add);
    layout->addWidget(header);
    connect(inventory, &QPushButton::clicked, this,
            [this] { m_context.app.requestPage(QStringLiteral("inventory")); });
    connect(add, &QPushButton::clicked, this,
            [this] { m_context.app.openQuickAdd(QStringLiteral("product")); });

    m_search = textField(QStringLiteral("productSearch"),
                         QStringLiteral("商品名・SKU・カテゴリーで検索"), this);
    m_search->setClearButtonEnabled(true);
    layout->addWidget(m_search);
    connect(m_search, &QLineEdit::textChanged, this, &ProductListPage::applySearch);

    m_cards = new QWidget(this);
    layout->addWidget(m_cards);
    layout->addStretch(1);
    connect(&m_context.data, &shell::DataStore::changed, this, &ProductListPage::refreshWhenShown);
}

// Builds a card for each product regardless of the search; applySearch then decides which of them
// are placed and visible. The steps after the loop depend on their order.
void ProductListPage::refresh() {
    // The cards are made in a container that is not shown yet and swapped in whole, so that
    // the layout runs once instead of once per card.
    auto* cards = new QWidget;
    auto* grid = new QGridLayout(cards);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(14);
    for (int c = 0; c < COLUMNS; ++c) grid->setColumnStretch(c, 1);
    // The old cards still exist as children of the old container, but the list must let go of them
    // before that container is deleted.
    m_cardWidgets.clear();
    const domain::DataSnapshot& data = m_context.data.data();
    // The list keeps a copy of each product beside its card, so a later search does not have to go
    // back to the snapshot.
    for (const Product& product : data.products)
        m_cardWidgets.emplace_back(
            product, new ProductCardWidget(m_context, product, productCard(product, data), cards));
    // replaceWidget returns the layout item of the old container and leaves the widget itself
    // alive, hence the separate delete that follows.
    delete layout()->replaceWidget(m_cards, cards);  // the old item is ours to delete
    delete m_cards;
    m_cards = cards;
    // The empty-state card was a child of the deleted container and went with it. Without this
    // reset applySearch would delete it a second time.
    m_empty = nullptr;
    applySearch();
    // Comes after applySearch, so the container appears with its cards already in place.
    m_cards->show();
}

void ProductListPage::applySearch() {
    // Before the first refresh there is no grid to fill. refresh also ends in this method, so
    // stale() has to be false by then or the new cards would not be placed.
    if (stale() || !m_cards->layout()) return;
    // The search only moves the cards that exist; it makes none.
    auto* grid = static_cast<QGridLayout*>(m_cards->layout());
    while (QLayoutItem* item = grid->takeAt(0)) delete item;
    // Deleting the layout items above does not delete the card widgets. The empty-state card is
    // made anew by each search that needs it, so it is removed here; a null pointer is fine for
    // delete.
    delete m_empty;
    m_empty = nullptr;
    const std::string search = m_search->text().toStdString();
    int at = 0;
    for (const auto& [product, card] : m_cardWidgets) {
        const bool match = productMatches(product, search);
        // Cards that do not match remain children of the container, so they have to be hidden as
        // well as left out of the grid.
        card->setVisible(match);
        if (!match) continue;
        // The index counts matches only, which closes the gaps between them: the fifth match has
        // index 4 and lands in row 1, column 1.
        grid->addWidget(card, at / COLUMNS, at % COLUMNS);
        ++at;
    }
    if (at > 0) return;
    // A blank search matches every product, so no match here means that there are no products at
    // all. Only then does the card offer a button to add one.
    const bool searching = !m_search->text().trimmed().isEmpty();
    QPushButton* action = nullptr;
    if (!searching) {
        action = shell::makeButton(QStringLiteral("商品を登録"), "default", "default");
        action->setObjectName(QStringLiteral("emptyAddButton"));
        connect(action, &QPushButton::clicked, this,
                [this] { m_context.app.openQuickAdd(QStringLiteral("product")); });
    }
    // Parented to the container, so the next refresh removes it along with the cards.
    auto* card = new shell::Card(QString(), QString(), m_cards);
    card->content()->addWidget(new shell::EmptyState(
        QStringLiteral("◇"),
        searching ? QStringLiteral("該当する商品がありません")
                  : QStringLiteral("商品がまだ登録されていません"),
        searching ? QStringLiteral("検索条件を変えてみてください")
                  : QStringLiteral("「＋ 商品追加」から最初の商品を登録しましょう。例: "
                                   "KORVELA Logo Tee"),
        action));
    card->setObjectName(QStringLiteral("productsEmpty"));
    grid->addWidget(card, 0, 0, 1, COLUMNS);
    // The container may already be visible when the user types, and a child added to a visible
    // parent needs its own show.
    card->show();
    m_empty = card;
}

// The page is returned without a parent; the caller has to place it or delete it.
QWidget* makeProductsPage(shell::AppContext& context) {
    return new ProductsPage(context);
}

}  // namespace korvela::screens
