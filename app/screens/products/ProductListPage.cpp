/*
 * Builds the products page: a stack that shows either the card list with its search box or the
 * detail page of the selected product. A click on a card or button goes to the application store,
 * whose changed signal makes the stack read the selection again. On the list, new data and typed
 * text both end in applySearch(), which filters the model, resizes the grid and swaps in the empty
 * card when nothing matches.
 */
#include "ProductListPage.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "AppContext.h"
#include "FormFields.h"
#include "Format.h"
#include "ProductDetailPage.h"
#include "ProductFigures.h"
#include "ProductGrid.h"
#include "Widgets.h"

namespace korvela::screens {

using shell::makeLabel;

namespace {

// Shows the list or the selected product's page as the application state says.
class ProductsPage : public QStackedWidget {
public:
    explicit ProductsPage(shell::AppContext& context) : m_context(context) {
        setObjectName(QStringLiteral("productsPage"));
        m_list = new ProductListPage(context, this);
        m_detail = new ProductDetailPage(context, this);
        addWidget(m_list);
        addWidget(m_detail);
        connect(&context.app, &shell::AppStore::changed, this, &ProductsPage::follow);
        // The signal reports later changes, so the first page has to be picked by hand.
        follow();
    }

private:
    void follow() {
        const bool detail = m_context.app.state().selectedProductId.has_value();
        setCurrentWidget(detail ? static_cast<QWidget*>(m_detail) : m_list);
    }
    // The stack is as tall as the page it shows.
    QSize sizeHint() const override { return currentWidget()->sizeHint(); }
    // QStackedWidget's own hint covers the largest of its pages, so without this a tall detail
    // page would stretch the list.
    QSize minimumSizeHint() const override { return currentWidget()->minimumSizeHint(); }

    shell::AppContext& m_context;
    ProductListPage* m_list;
    ProductDetailPage* m_detail;
};

}  // namespace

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

    // Cards drawn by a view for the rows on screen: a visit, a key in the search and its
    // clearing cost what is shown, not what the books hold.
    m_model = new ProductCardModel(this);
    m_grid = new ProductGridView(this);
    m_grid->setModel(m_model);
    layout->addWidget(m_grid);
    connect(m_grid, &QListView::clicked, this, [this](const QModelIndex& index) {
        m_context.app.openProduct(index.data(ProductCardModel::IdRole).toLongLong());
    });
    auto* empty = new shell::Card(QString(), QString(), this);
    empty->setObjectName(QStringLiteral("productsEmpty"));
    // Left empty here; applySearch() fills it the first time there is nothing to show.
    m_emptyState = new QVBoxLayout;
    empty->content()->addLayout(m_emptyState);
    m_empty = empty;
    m_empty->hide();
    layout->addWidget(m_empty);
    layout->addStretch(1);
    connect(&m_context.data, &shell::DataStore::changed, this, &ProductListPage::refreshWhenShown);
}

void ProductListPage::refresh() {
    // The new rows come first: the old ones point at products of the snapshot before, and
    // filtering them would read those products.
    m_model->setProducts(m_context.data.data());
    applySearch();
}

void ProductListPage::applySearch() {
    // The typed text is not lost by leaving: refresh() ends in this method, which then reads
    // whatever the box holds.
    if (stale()) return;
    m_model->setSearch(m_search->text().toStdString());
    // fit() counts the model's rows, so it must follow setSearch().
    m_grid->fit();
    const bool none = m_model->rowCount() == 0;
    m_grid->setVisible(!none);
    m_empty->setVisible(none);
    if (!none) return;
    const bool searching = !m_search->text().trimmed().isEmpty();
    // The empty card is rebuilt only when its message changes: going from one search without hits
    // to a longer one keeps it. The count covers the first time, when m_emptyForSearch is already
    // false but nothing has been built.
    if (searching == m_emptyForSearch && m_emptyState->count() > 0) return;
    m_emptyForSearch = searching;
    // takeAt() hands over the layout item but does not delete the widget in it, so both are
    // deleted here.
    while (QLayoutItem* item = m_emptyState->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Stays null during a search, where the message asks for other search terms and not for a new
    // product.
    QPushButton* action = nullptr;
    if (!searching) {
        action = shell::makeButton(QStringLiteral("商品を登録"), "default", "default");
        action->setObjectName(QStringLiteral("emptyAddButton"));
        connect(action, &QPushButton::clicked, this,
                [this] { m_context.app.openQuickAdd(QStringLiteral("product")); });
    }
    m_emptyState->addWidget(new shell::EmptyState(
        QStringLiteral("◇"),
        searching ? QStringLiteral("該当する商品がありません")
                  : QStringLiteral("商品がまだ登録されていません"),
        searching ? QStringLiteral("検索条件を変えてみてください")
                  : QStringLiteral("「＋ 商品追加」から最初の商品を登録しましょう。例: "
                                   "KORVELA Logo Tee"),
        action));
}

QWidget* makeProductsPage(shell::AppContext& context) {
    // No parent is set, so the caller takes ownership.
    return new ProductsPage(context);
}

}  // namespace korvela::screens
