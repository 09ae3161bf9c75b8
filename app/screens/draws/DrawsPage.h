#pragma once

#include "LivePage.h"

#include <optional>

#include <qcoro/qcorotask.h>

#include "Draws.h"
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
class QTableWidget;
class QVBoxLayout;

namespace korvela::shell {
struct AppContext;
class Card;
class StatCard;
}  // namespace korvela::shell

namespace korvela::screens {

// Records a draw or a repayment, or edits one.
class DrawFormDialog : public shell::Modal {
    Q_OBJECT

public:
    DrawFormDialog(shell::AppContext& context, QWidget* parent);
    // Before opening: the record to edit, or nothing for a new one.
    void setDraw(std::optional<Draw> draw);

private:
    QCoro::Task<> save();

    shell::AppContext& m_context;
    std::optional<Draw> m_draw;
    DateField* m_date;
    QComboBox* m_kind;
    QLineEdit* m_amount;
    QComboBox* m_method;
    QPlainTextEdit* m_note;
    QPushButton* m_save;
};

// The draws of the fiscal year against its profit and the monthly plan, and every record.
class DrawsPage : public LivePage {
    Q_OBJECT

public:
    DrawsPage(shell::AppContext& context, QWidget* parent = nullptr);

protected:
    void refresh() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void renderChart(const domain::DrawPlan& plan, int startMonth);
    void renderMonths(const domain::DrawPlan& plan);
    void renderList();
    void openForm(std::optional<Draw> draw);
    QCoro::Task<> savePlan();
    QCoro::Task<> remove(Draw draw);

    shell::AppContext& m_context;
    Yen m_plan = 0;
    shell::StatCard* m_profit;
    shell::StatCard* m_total;
    shell::StatCard* m_balance;
    QLineEdit* m_planField;
    QPushButton* m_planSave;
    QLabel* m_planLine;
    shell::Card* m_chartCard;
    QVBoxLayout* m_chartBody;
    QVBoxLayout* m_monthsBody;
    shell::Card* m_listCard;
    QTableWidget* m_list;
    QWidget* m_listEmpty;
    std::vector<Draw> m_listed;
    DrawFormDialog* m_form = nullptr;
};

}  // namespace korvela::screens
