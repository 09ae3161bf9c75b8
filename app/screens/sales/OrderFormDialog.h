/*
 * Declares the order dialog, whose state is an optional order plus one widget record per product
 * line. A caller sets the order, then opening() rebuilds the form from it; the private methods
 * keep the lines, the figures and the asynchronous save in step.
 */
#pragma once

#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Modal.h"
#include "Records.h"
#include "SalesForms.h"

class QComboBox;
namespace korvela::screens {
class DateField;
}
class QPlainTextEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace korvela::shell {
struct AppContext;
}

namespace korvela::screens {

// Creates an order with any number of lines, or edits one.
class OrderFormDialog : public shell::Modal {
    Q_OBJECT

public:
    OrderFormDialog(shell::AppContext& context, QWidget* parent);

    // Before showing: the order to edit, or nothing for a new one.
    void setOrder(std::optional<Order> order);
    void opening() override;

private:
    // Plain pointers without ownership: Qt deletes the controls together with row, so an entry
    // must leave m_lines when its row is discarded.
    struct LineRow {
        QWidget* row;
        QComboBox* product;
        QLineEdit* quantity;
        QLineEdit* unitPrice;
        QLabel* subtotal;
        QPushButton* remove;
    };

    void addLine(std::optional<RecordId> productId, const QString& quantity,
                 const QString& unitPrice);
    void removeLine(QWidget* row);
    void updateFigures();
    QCoro::Task<> save();
    QCoro::Task<> showNextNumber();
    std::vector<OrderLineText> lineTexts() const;

    shell::AppContext& m_context;
    // Empty means a new order is being created.
    std::optional<Order> m_order;
    DateField* m_date;
    QComboBox* m_status;
    QComboBox* m_channel;
    QComboBox* m_payment;
    QLineEdit* m_customer;
    QVBoxLayout* m_linesLayout;
    QPushButton* m_addLine;
    // Kept in screen order, which the tab order and the line numbers in error messages rely on.
    std::vector<LineRow> m_lines;
    QLineEdit* m_discount;
    QLineEdit* m_shipping;
    QLineEdit* m_fee;
    QPlainTextEdit* m_memo;
    QLabel* m_summary;
    QLabel* m_total;
    QLabel* m_error;
    QLabel* m_exported;
    QPushButton* m_save;
};

}  // namespace korvela::screens
