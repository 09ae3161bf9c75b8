#pragma once

#include <qcoro/qcorotask.h>

#include "Widgets.h"

class QPushButton;
class QTableWidget;

namespace korvela::shell {
struct AppContext;
}

namespace korvela::screens {

// The accounts of the journal export on one card: the fixed accounts and the tax category,
// where each payment method's money goes or comes from, and each expense category's
// account. Kept as one shared setting, so every device writes the same entries.
class JournalAccountsCard : public shell::Card {
    Q_OBJECT

public:
    JournalAccountsCard(shell::AppContext& context, QWidget* parent);

    // The table from the stored setting, with the categories and methods of the books.
    void load();

private:
    QCoro::Task<> save();

    shell::AppContext& m_context;
    QTableWidget* m_table;
    QPushButton* m_save;
};

}  // namespace korvela::screens
