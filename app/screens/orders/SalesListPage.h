#pragma once

#include "LivePage.h"

#include <qcoro/qcorotask.h>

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

class SaleLineModel;

// The order lines of a period with their figures and totals, newest first, at most 500.
class SalesListPage : public LivePage {
    Q_OBJECT

public:
    SalesListPage(shell::AppContext& context, QWidget* parent = nullptr);

protected:
    void refresh() override;

private:
    void fillProducts();
    void render();
    QCoro::Task<> exportShown();

    shell::AppContext& m_context;
    QComboBox* m_period;
    QComboBox* m_channel;
    QComboBox* m_product;
    QLineEdit* m_search;
    QLabel* m_count;
    shell::StatCard* m_revenue;
    shell::StatCard* m_cogs;
    shell::StatCard* m_fees;
    shell::StatCard* m_profit;
    QTableView* m_table;
    QWidget* m_empty;
    QPushButton* m_export;
    SaleLineModel* m_model;
};

}  // namespace korvela::screens
