/*
 * Shows sale lines in a filterable table with four total cards above it, and exports the listed
 * lines to a workbook. refresh() refills the product choice and then calls render(), which reads
 * the filter widgets, fetches the matching lines with their figures and totals, and hands finished
 * rows to SaleLineModel. A changed filter calls render() directly, so typing in the search box
 * does not rebuild the product choice. The model holds the shared state: clicks and the export
 * take their lines from it, so they act on what is listed and do not filter again.
 */
#include "SalesListPage.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include "AppContext.h"
#include "CostModel.h"
#include "Exports.h"
#include "FormFields.h"
#include "Format.h"
#include "ListCells.h"
#include "Palette.h"
#include "SalesFigures.h"
#include "Theme.h"
#include "Widgets.h"

namespace korvela::screens {

using shell::makeButton;
using shell::makeLabel;

namespace {

// The order fixes the column positions. headerData() lists its texts in the same order, and data()
// treats Quantity through Profit as one run of right-aligned numbers. A new column needs its
// header text at the same place and a case in data(), and ColumnCount has to stay last because
// columnCount() returns it.
enum Column {
    Date,
    Number,
    ProductName,
    Quantity,
    UnitPrice,
    Amount,
    Cost,
    Profit,
    Channel,
    Status,
    ColumnCount
};
constexpr int VISIBLE_ROWS = 14;

}  // namespace

// The lines shown with their figures; texts are made when a cell is painted.
class SaleLineModel : public QAbstractTableModel {
public:
    // The clock is kept by reference and read whenever a date cell is painted, so it has to
    // outlive the model.
    SaleLineModel(const domain::Clock& clock, QObject* parent)
        : QAbstractTableModel(parent), m_clock(clock) {}

    // Name and SKU are looked up once in render() and stored with the line, so painting a cell
    // needs no search through the products.
    struct Row {
        SaleLine line;
        SaleLineFigures figures;
        QString productName;
        QString sku;
    };
    void setRows(std::vector<Row> rows) {
        // The assignment has to sit between the two reset calls. Views drop their indexes and ask
        // for the row count again on a reset; without it they would keep indexes into the old
        // list, which may have been longer.
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    const std::vector<Row>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override {
        // A table has no child rows, so a valid parent gets 0, as Qt expects of flat models.
        // columnCount() does the same.
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : ColumnCount;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        static const QStringList HEADERS = {
            QStringLiteral("日付"),      QStringLiteral("注文番号"), QStringLiteral("商品"),
            QStringLiteral("数量"),      QStringLiteral("単価"),     QStringLiteral("売上金額"),
            QStringLiteral("原価"),      QStringLiteral("利益"),     QStringLiteral("チャネル"),
            QStringLiteral("ステータス")};
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return HEADERS.value(section);
        return {};
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // A row past the end of the list gets an empty answer instead of a read outside m_rows.
        if (!index.isValid() || index.row() >= int(m_rows.size())) return {};
        const Row& row = m_rows[std::size_t(index.row())];
        const SaleLine& l = row.line;
        const int column = index.column();
        if (role == Qt::TextAlignmentRole) {
            if (column >= Quantity && column <= Profit)
                return int(Qt::AlignRight | Qt::AlignVCenter);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        }
        if (role == Qt::ForegroundRole) {
            if (column == Profit) return signColor(row.figures.profit);
            if (column == Status) return statusColor(l.status);
            if (column == Channel) return shell::currentPalette().muted;
            if (column == ProductName) return shell::currentPalette().info;
            // An empty value leaves the text in the view's own colour; the columns above are the
            // exceptions.
            return {};
        }
        // The SKU is answered under its own role, so the display text stays the plain name. This
        // has to come before the next line, which turns away the remaining roles.
        if (role == SKU_ROLE && column == ProductName) return row.sku;
        if (role != Qt::DisplayRole) return {};
        switch (column) {
            case Date:
                return qText(domain::formatDate(l.date, m_clock));
            case Number:
                return qText(l.orderNumber);
            case ProductName:
                return row.productName;
            case Quantity:
                return QString::number(l.quantity);
            case UnitPrice:
                return yen(l.unitPrice);
            case Amount:
                return yen(row.figures.amount);
            case Cost:
                return yen(row.figures.cost);
            case Profit:
                return yen(row.figures.profit);
            case Channel:
                return qText(l.channel);
            case Status:
                return qText(domain::labelOf(domain::ORDER_STATUS_LABELS, l.status));
        }
        return {};
    }

private:
    const domain::Clock& m_clock;
    std::vector<Row> m_rows;
};

SalesListPage::SalesListPage(shell::AppContext& context, QWidget* parent)
    : LivePage(parent), m_context(context) {
    setObjectName(QStringLiteral("salesList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto* header = new shell::PageHeader(QStringLiteral("売上"),
                                         QStringLiteral("売上データの一覧・検索・集計"), this);
    m_export = makeButton(QStringLiteral("Excel出力"), "outline", "default", this);
    m_export->setObjectName(QStringLiteral("exportSales"));
    QPushButton* orders = makeButton(QStringLiteral("注文管理へ"), "outline", "default", this);
    orders->setObjectName(QStringLiteral("toOrders"));
    QPushButton* add = makeButton(QStringLiteral("売上追加"), "default", "default", this);
    add->setObjectName(QStringLiteral("addSale"));
    header->addAction(m_export);
    header->addAction(orders);
    header->addAction(add);
    layout->addWidget(header);

    auto* totals = new shell::TileRow(this);
    m_revenue = new shell::StatCard(QStringLiteral("表示中の売上"), this);
    m_revenue->setObjectName(QStringLiteral("totalRevenue"));
    m_cogs = new shell::StatCard(QStringLiteral("商品原価"), this);
    m_cogs->setObjectName(QStringLiteral("totalCogs"));
    m_fees = new shell::StatCard(QStringLiteral("決済手数料"), this);
    m_fees->setObjectName(QStringLiteral("totalFees"));
    m_profit = new shell::StatCard(QStringLiteral("利益（原価・手数料差引後）"), this);
    m_profit->setObjectName(QStringLiteral("totalProfit"));
    for (shell::StatCard* card : {m_revenue, m_cogs, m_fees, m_profit}) totals->addTile(card);
    layout->addWidget(totals);

    auto* card = new shell::Card({}, {}, this);
    auto* filters = new QHBoxLayout;
    filters->setSpacing(8);
    m_period = new QComboBox(card);
    m_period->setObjectName(QStringLiteral("periodFilter"));
    // The key is stored as item data and passed to rangeForPreset() in render(), so the label can
    // change without affecting the filter. "all" is added first and is therefore the initial
    // choice.
    for (const char* key : {"all", "year", "lastYear", "month", "lastMonth", "today"})
        m_period->addItem(qText(domain::labelOf(domain::PERIOD_PRESETS, key)),
                          QString::fromLatin1(key));
    m_channel = new QComboBox(card);
    m_channel->setObjectName(QStringLiteral("channelFilter"));
    // An invalid QVariant as item data means no restriction: render() sets the channel filter only
    // when the data is valid. fillProducts() marks its first entry the same way.
    m_channel->addItem(QStringLiteral("全チャネル"), QVariant());
    for (std::string_view c : domain::ORDER_CHANNELS) m_channel->addItem(qText(c), qText(c));
    m_product = narrowChoice(QStringLiteral("productFilter"), card, 14);
    m_search = textField(QStringLiteral("salesSearch"),
                         QStringLiteral("注文番号・顧客・メモで検索"), card);
    m_search->setClearButtonEnabled(true);
    m_count = makeLabel({}, "hint", card);
    m_count->setObjectName(QStringLiteral("salesCount"));
    filters->addWidget(m_period);
    filters->addWidget(m_channel);
    filters->addWidget(m_product);
    filters->addWidget(m_search, 1);
    filters->addWidget(m_count);
    card->content()->addLayout(filters);

    m_model = new SaleLineModel(context.clock, this);
    m_table = new QTableView(card);
    m_table->setObjectName(QStringLiteral("salesTable"));
    m_table->setModel(m_model);
    setUpListTable(m_table);
    m_table->setItemDelegateForColumn(ProductName, new ProductCellDelegate(m_table));
    m_table->horizontalHeader()->setSectionResizeMode(ProductName, QHeaderView::Stretch);
    card->content()->addWidget(m_table);
    m_empty = new shell::EmptyState(QStringLiteral("◇"), QStringLiteral("売上データがありません"),
                                    QStringLiteral("「＋ 売上追加」から売上を登録しましょう"),
                                    nullptr, card);
    QPushButton* emptyAdd = makeButton(QStringLiteral("売上を追加"), "default", "default", m_empty);
    emptyAdd->setObjectName(QStringLiteral("emptyAddSale"));
    m_empty->layout()->addWidget(emptyAdd);
    m_empty->layout()->setAlignment(emptyAdd, Qt::AlignHCenter);
    card->content()->addWidget(m_empty);
    layout->addWidget(card);
    layout->addStretch(1);

    const auto openAdd = [this] { m_context.app.openQuickAdd(QStringLiteral("sale")); };
    connect(add, &QPushButton::clicked, this, openAdd);
    connect(emptyAdd, &QPushButton::clicked, this, openAdd);
    connect(orders, &QPushButton::clicked, this,
            [this] { m_context.app.requestPage(QStringLiteral("orders")); });
    connect(m_export, &QPushButton::clicked, this, &SalesListPage::exportShown);
    // Connected after the period and channel boxes are filled and the table exists. Adding the
    // first item to a combo box already changes its current index, which would otherwise run
    // render() on a half-built page.
    for (QComboBox* box : {m_period, m_channel, m_product})
        connect(box, &QComboBox::currentIndexChanged, this, &SalesListPage::render);
    connect(m_search, &QLineEdit::textChanged, this, &SalesListPage::render);
    // The row is looked up in the model at the moment of the click, so the product opened is the
    // one listed there now. Clicks in columns other than the product name do nothing.
    const auto open = [this](const QModelIndex& index) {
        if (index.column() == ProductName && index.row() < int(m_model->rows().size()))
            m_context.app.openProduct(m_model->rows()[std::size_t(index.row())].line.productId);
    };
    connect(m_table, &QTableView::clicked, this, open);
    connect(m_table, &QTableView::activated, this, open);
    connect(&m_context.data, &shell::DataStore::changed, this, &SalesListPage::refreshWhenShown);
}

void SalesListPage::refresh() {
    fillProducts();
    render();
}

void SalesListPage::fillProducts() {
    // Has to be read before clear(), which drops the current item and its data.
    const QVariant chosen = m_product->currentData();
    // Clearing and refilling changes the current index several times. With signals blocked, none
    // of that reaches render(); refresh() calls it once afterwards.
    const QSignalBlocker block(m_product);
    m_product->clear();
    m_product->addItem(QStringLiteral("全商品"), QVariant());
    for (const Product& p : m_context.data.data().products)
        addChoice(m_product, qText(p.name), QVariant::fromValue<qlonglong>(p.id));
    // findData() gives -1 when the chosen product is gone, and max() turns that into 0, the entry
    // for all products. If product 7 was chosen and has been deleted, the list falls back to
    // showing every product.
    m_product->setCurrentIndex(std::max(0, m_product->findData(chosen)));
}

void SalesListPage::render() {
    const domain::DataSnapshot& data = m_context.data.data();
    SalesFilter filter;
    filter.range = domain::rangeForPreset(m_period->currentData().toString().toStdString(), {},
                                          m_context.clock);
    if (m_channel->currentData().isValid())
        filter.channel = m_channel->currentData().toString().toStdString();
    if (m_product->currentData().isValid())
        filter.productId = m_product->currentData().toLongLong();
    filter.search = m_search->text().toStdString();
    const std::vector<SaleLine> lines = filterSaleLines(data, filter);
    // Figures and lines are matched by position: figures[i] belongs to lines[i], so neither list
    // may be sorted or shortened on its own before the loop below has joined them.
    const std::vector<SaleLineFigures> figures = saleLineFigures(data, lines);

    std::vector<SaleLineModel::Row> rows;
    rows.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Product* p = findProduct(data, lines[i].productId);
        rows.push_back(
            {lines[i], figures[i],
             p ? qText(p->name) : QStringLiteral("商品 #") + QString::number(lines[i].productId),
             p ? qText(p->sku) : QString()});
    }
    // The cards sum the filtered lines, so they change together with the table when a filter
    // changes.
    const SalesTotals totals = salesTotals(data, lines);
    m_revenue->setValue(yen(totals.revenue));
    m_cogs->setValue(yen(totals.cogs));
    m_fees->setValue(yen(totals.fees));
    // A profit of exactly 0 counts as good and is shown in "emerald".
    m_profit->setValue(yen(totals.profit), totals.profit >= 0 ? "emerald" : "red");
    m_count->setText(QString::number(lines.size()) + QStringLiteral("件"));
    m_model->setRows(std::move(rows));
    fitListTable(m_table, int(lines.size()), VISIBLE_ROWS);
    m_table->setVisible(!lines.empty());
    m_empty->setVisible(lines.empty());
}

QCoro::Task<> SalesListPage::exportShown() {
    // The disabled button doubles as the sign that an export is running, so a second call ends
    // here.
    if (!m_export->isEnabled()) co_return;
    m_export->setEnabled(false);
    // The page can be destroyed while the export is awaited. The pointer then reads as null and
    // the button, which went with the page, is not touched.
    const QPointer<SalesListPage> self(this);
    // The lines are copied out of the model because a refresh or a changed filter may replace its
    // rows while the export is still running.
    std::vector<SaleLine> lines;
    for (const auto& row : m_model->rows()) lines.push_back(row.line);
    auto exporting = exportSalesWorkbook(m_context, std::move(lines));
    co_await exporting;
    if (self) m_export->setEnabled(true);
}

}  // namespace korvela::screens
