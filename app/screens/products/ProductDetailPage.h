#pragma once

#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

#include "Modal.h"
#include "Records.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace korvela::shell {
struct AppContext;
}

namespace korvela::screens {

class DateField;
class ProductFormDialog;

// The per-piece cost items of one product, edited as rows and saved whole.
class CostItemsEditor : public QWidget {
    Q_OBJECT

public:
    CostItemsEditor(shell::AppContext& context, QWidget* parent = nullptr);
    // Rows reset to the stored items.
    void setProduct(RecordId productId, const std::vector<ProductCostItem>& items);
    QCoro::Task<> save();

private:
    void addRow(const QString& label, const QString& amount);
    void updateTotal();
    // The rows as typed, blank ones left out: what a save would store; and the stored items
    // read the same way.
    QStringList typed() const;
    QStringList stored() const;
    void showStored();
    // Leaving the page with rows not saved asks first.
    void guardChanges();

    shell::AppContext& m_context;
    RecordId m_productId = 0;
    std::vector<ProductCostItem> m_items;  // the stored items
    QVBoxLayout* m_rows;
    QLabel* m_empty;
    QLabel* m_total;
    QLabel* m_filedNote;
    QPushButton* m_save;
};

// A production lot's name, quantity, cost rows and note.
class LotDialog : public shell::Modal {
    Q_OBJECT

public:
    LotDialog(shell::AppContext& context, QWidget* parent);
    void setLot(RecordId productId, std::optional<ProductionBatch> lot);

private:
    void addRow(const QString& label, const QString& amount);
    void updateFigures();
    QCoro::Task<> save();

    shell::AppContext& m_context;
    RecordId m_productId = 0;
    std::optional<ProductionBatch> m_lot;
    QLineEdit* m_name;
    QLineEdit* m_quantity;
    DateField* m_day;
    QVBoxLayout* m_rows;
    QLabel* m_empty;
    QPlainTextEdit* m_note;
    QLabel* m_total;
    QLabel* m_perPiece;
    QLabel* m_error;
    QPushButton* m_save;
};

// The lots of one product with their costs; add, edit and delete.
class BatchesEditor : public QWidget {
    Q_OBJECT

public:
    BatchesEditor(shell::AppContext& context, QWidget* parent = nullptr);
    void setProduct(RecordId productId, const std::vector<ProductionBatch>& lots);

private:
    QCoro::Task<> remove(ProductionBatch lot);
    void openLot(std::optional<ProductionBatch> lot);

    shell::AppContext& m_context;
    RecordId m_productId = 0;
    QVBoxLayout* m_list;
    LotDialog* m_dialog = nullptr;
};

// The page of one product: what a piece earns, break-even, figures, trend and editors.
class ProductDetailPage : public QWidget {
    Q_OBJECT

public:
    ProductDetailPage(shell::AppContext& context, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Draws the selected product when shown; while hidden, the next show draws it.
    void render();

    shell::AppContext& m_context;
    QVBoxLayout* m_layout;
    QWidget* m_content = nullptr;
    CostItemsEditor* m_costItems;
    BatchesEditor* m_batches;
    ProductFormDialog* m_form = nullptr;
    std::optional<RecordId> m_shown;
    int m_version = -1;
};

}  // namespace korvela::screens
