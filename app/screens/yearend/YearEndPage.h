#pragma once

#include "LivePage.h"

#include <qcoro/qcorotask.h>

#include "Workbooks.h"

class QComboBox;
class QStandardItemModel;
namespace korvela::screens {
class DateField;
}
class QGridLayout;
class QPushButton;
class QLabel;
class QLineEdit;
class QTableWidget;

namespace korvela::domain {
struct PurchaseTies;
}
namespace korvela::shell {
struct AppContext;
class StatCard;
}  // namespace korvela::shell

namespace korvela::screens {

// 決算: the closing stock of a fiscal year, its cost of sales and the figures the owner
// writes into the blue-return statement.
class YearEndPage : public LivePage {
    Q_OBJECT

public:
    explicit YearEndPage(shell::AppContext& context, QWidget* parent = nullptr);

protected:
    void refresh() override;

private:
    void fillYears();
    void fillLineChoices();
    void render();
    void showPurchaseTies(const domain::PurchaseTies& ties);
    QCoro::Task<> saveMethod();
    QCoro::Task<> saveLines();
    void renderClosingDay();
    // Moves the closing day to `day` (empty: none) after the owner's confirmation, twice
    // where it moves back.
    QCoro::Task<> moveClosingDay(std::string day);

    shell::AppContext& m_context;
    QComboBox* m_year;
    QComboBox* m_method;
    shell::StatCard* m_opening;
    shell::StatCard* m_purchases;
    shell::StatCard* m_closing;
    shell::StatCard* m_cost;
    QLabel* m_ties;
    QLabel* m_calendarNote;
    QLabel* m_stockNote;
    QTableWidget* m_stock;
    QTableWidget* m_months;
    QTableWidget* m_statement;
    QLabel* m_unmapped;
    QTableWidget* m_lineChoices;  // each category and its line, three to a row
    // The statement's lines, the list every category's choice shows.
    QStandardItemModel* m_lineModel;
    QPushButton* m_saveLines;
    QLineEdit* m_freeLines;
    QLabel* m_closedNote;
    DateField* m_closingDay;
    QPushButton* m_close;
    QPushButton* m_reopen;
    QPushButton* m_excel;
    QPushButton* m_pdf;
    QPushButton* m_journal;
    // What the page shows, as the workbook writes it.
    exports::YearEndWorkbookInput m_shown;
};

}  // namespace korvela::screens
