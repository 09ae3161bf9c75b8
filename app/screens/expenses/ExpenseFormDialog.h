#pragma once

#include <QString>

#include <map>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Modal.h"
#include "Records.h"

class QComboBox;
namespace korvela::screens {
class DateField;
}
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace korvela::shell {
struct AppContext;
class Switch;
}  // namespace korvela::shell

namespace korvela::screens {

// Creates or edits one expense: category, related product, common-expense allocation with
// manual ratios per product, and a receipt copied into the application folder.
class ExpenseFormDialog : public shell::Modal {
    Q_OBJECT

public:
    ExpenseFormDialog(shell::AppContext& context, QWidget* parent);
    // Empty for a new expense.
    void setExpense(std::optional<Expense> expense);
    void opening() override;

private:
    void fillChoices();
    void fillRatios(const AllocationRatios& ratios);
    void updateCommon();
    void updateLot();
    QCoro::Task<> chooseReceipt();
    QCoro::Task<> save();

    shell::AppContext& m_context;
    std::optional<Expense> m_expense;
    QString m_receiptPath;
    DateField* m_date;
    QLineEdit* m_amount;
    QComboBox* m_category;
    QLineEdit* m_payee;
    QComboBox* m_payment;
    QComboBox* m_product;
    QComboBox* m_lot;
    QWidget* m_lotRow;
    shell::Switch* m_common;
    QWidget* m_methodRow;
    QComboBox* m_method;
    QWidget* m_ratiosBox;
    QVBoxLayout* m_ratioRows;
    QLineEdit* m_ratioFilter;
    std::map<RecordId, QLineEdit*> m_ratios;
    QLabel* m_receiptName;
    QPushButton* m_receiptButton;
    QPlainTextEdit* m_memo;
    QLabel* m_foot;
    QLabel* m_exported;
    QLabel* m_error;
    QPushButton* m_save;
};

}  // namespace korvela::screens
