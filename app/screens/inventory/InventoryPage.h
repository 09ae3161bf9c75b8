#pragma once

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "LivePage.h"
#include "Modal.h"
#include "Records.h"
#include "Snapshot.h"

class QComboBox;
namespace korvela::screens {
class DateField;
}
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableView;
class QTableWidget;

namespace korvela::shell {
struct AppContext;
class SegmentedControl;
}  // namespace korvela::shell

namespace korvela::screens {

// One product's stock on hand and its value at unit cost.
struct StockRow {
    RecordId productId = 0;
    std::string name;
    std::string sku;
    std::int64_t stock = 0;
    Yen avgUnitCost = 0;
    Yen stockValue = 0;
    bool isActive = true;
};
// The listed rows: inactive products at 0 left out, largest stock value first.
std::vector<StockRow> stockRows(const domain::DataSnapshot& data);

// Records one stock movement.
class InventoryEntryDialog : public shell::Modal {
    Q_OBJECT

public:
    InventoryEntryDialog(shell::AppContext& context, QWidget* parent);
    // Every opening starts from the defaults, with this product chosen when given.
    void prepare(std::optional<RecordId> productId);

private:
    void updateHint();
    QCoro::Task<> save();

    shell::AppContext& m_context;
    DateField* m_date;
    QComboBox* m_type;
    QComboBox* m_product;
    QLabel* m_quantityLabel;
    QLineEdit* m_quantity;
    QLineEdit* m_note;
    QLabel* m_hint;
    QLabel* m_error;
    QPushButton* m_save;
};

// Stock on hand per product with its value, and the history of movements.
class InventoryPage : public LivePage {
    Q_OBJECT

public:
    InventoryPage(shell::AppContext& context, QWidget* parent = nullptr);

    void refresh() override { render(); }

private:
    void render();
    void record(std::optional<RecordId> productId);
    QCoro::Task<> remove(RecordId id);

    shell::AppContext& m_context;
    QLabel* m_total;
    shell::SegmentedControl* m_tabs;
    QStackedWidget* m_bodies;
    QTableWidget* m_stock;
    QWidget* m_stockEmpty;
    QTableView* m_history;
    class MovementModel* m_movements;
    QWidget* m_historyEmpty;
    std::vector<StockRow> m_rows;
    InventoryEntryDialog* m_dialog = nullptr;
};

}  // namespace korvela::screens
