/*
 * Declares the expense page on top of LivePage, overriding its refresh hook and the Qt event
 * filter. The two members that return QCoro::Task<> are coroutines, so they may still be suspended
 * after the call that started them has returned. Filters, cards and table all belong to one page
 * object and share its context.
 */
#pragma once

#include "LivePage.h"

#include <vector>

#include <qcoro/qcorotask.h>

#include "Records.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace korvela::shell {
struct AppContext;
class StatCard;
}  // namespace korvela::shell

namespace korvela::screens {

class CategoryManagerDialog;
class ExpenseTableModel;
class ExpenseFormDialog;

// Totals, filters and the list of expenses, with edit, delete and the Excel export of the
// rows shown.
class ExpenseListPage : public LivePage {
    Q_OBJECT

public:
    ExpenseListPage(shell::AppContext& context, QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    void refresh() override;

private:
    void fillCategories();
    void render();
    void edit(RecordId id);
    QCoro::Task<> remove(RecordId id);
    QCoro::Task<> exportShown();

    // Held by reference, so the context has to outlive the page.
    shell::AppContext& m_context;
    QComboBox* m_category;
    QComboBox* m_kind;
    QLineEdit* m_search;
    QLabel* m_count;
    shell::StatCard* m_all;
    shell::StatCard* m_fixed;
    shell::StatCard* m_variable;
    shell::StatCard* m_uncategorised;
    QTableView* m_table;
    QWidget* m_empty;
    QPushButton* m_export;
    // Null until assigned, unlike the pointers above, which have no initialiser.
    ExpenseTableModel* m_model = nullptr;
    ExpenseFormDialog* m_form = nullptr;
    CategoryManagerDialog* m_categories = nullptr;
};

}  // namespace korvela::screens
