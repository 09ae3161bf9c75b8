/*
 * Hands the shell factories for its pages and quick-add dialogs, and ties one background job to
 * the end of a full data load. No widget is built at registration; that happens when a factory is
 * called with the application context. The job looks in the loaded snapshot for books that are
 * closed but not filed, computes the filing, writes it and then reloads the shared settings.
 */
#include "Screens.h"

#include <qcoro/qcorotask.h>

#include "AppContext.h"
#include "ClosedBooks.h"
#include "QuickAddHost.h"
#include "Repositories.h"
#include "Root.h"
#include "Snapshot.h"
#include "YearEnd.h"
#include "dashboard/DashboardPage.h"
#include "data/DataManagementPage.h"
#include "draws/DrawsPage.h"
#include "expenses/ExpenseFormDialog.h"
#include "expenses/ExpenseListPage.h"
#include "inventory/InventoryPage.h"
#include "orders/OrdersPage.h"
#include "orders/SalesListPage.h"
#include "products/ProductFormDialog.h"
#include "products/ProductListPage.h"
#include "reports/ReportsPage.h"
#include "sales/OrderFormDialog.h"
#include "sales/QuickSaleDialog.h"
#include "settings/SettingsPage.h"
#include "yearend/YearEndPage.h"

namespace korvela::screens {

namespace {

// Books closed before closing files what they show: their closed years would move with
// every later cost edit. They are filed once, as they stand, for every device.
QCoro::Task<> fileClosedBooksOnce(shell::AppContext& context) {
    const domain::DataSnapshot& data = context.data.data();
    const std::string closed = db::closedThrough(data.sharedSettings);
    // With no closing day there is nothing to file, and with books already filed the work is done,
    // so repeated loads end here.
    if (closed.empty() || !data.filed.empty()) co_return;
    // This is the last read of the snapshot, ahead of the first suspension. The write gets copies
    // of the day and the books, so a reload meanwhile cannot change what is filed.
    const domain::FiledBooks filed = domain::fileBooks(
        data, closed, closed, 1, domain::readStockValuation(data.sharedSettings), context.clock);
    db::Db* db = &context.db;
    try {
        auto writing = context.write([db, closed, filed] {
            // Only while the day is still the one filed for and nothing was filed meanwhile.
            const SharedSettings now = db::listSharedSettings(*db);
            // The settings just read from the database decide, not the snapshot; if they differ,
            // the job ends without writing and without an error.
            if (db::closedThrough(now) == closed && db::filedBooks(now).empty())
                db::setClosingDay(*db, closed, filed);
        });
        co_await writing;
    } catch (const std::exception& error) {
        // The snapshot still shows nothing filed after a failure, so the next full load tries
        // again.
        qWarning("filing the closed books failed: %s", error.what());
        co_return;
    }
    // This also runs when the check above skipped the write, and then brings in the settings that
    // caused the skip.
    auto refreshing = context.data.refreshSharedSettings();
    co_await refreshing;
}

}  // namespace

void installScreens(shell::RootWidget& root) {
    shell::AppContext& context = root.context();
    // The task is dropped on purpose: a QCoro task starts at once and runs on without being
    // awaited. The connection ends with root, but a suspended run still uses the context, which
    // must outlive it.
    QObject::connect(&context.data, &shell::DataStore::fullLoadEnded, &root,
                     [&context] { fileClosedBooksOnce(context); });
    root.registerPage(QStringLiteral("products"), makeProductsPage);
    // The page gets no parent here, so the caller of the factory has to take ownership of it.
    root.registerPage(QStringLiteral("inventory"),
                      [](shell::AppContext& context) { return new InventoryPage(context); });
    root.registerPage(QStringLiteral("dashboard"),
                      [](shell::AppContext& context) { return new DashboardPage(context); });
    root.registerPage(QStringLiteral("sales"),
                      [](shell::AppContext& context) { return new SalesListPage(context); });
    root.registerPage(QStringLiteral("orders"),
                      [](shell::AppContext& context) { return new OrdersPage(context); });
    root.registerPage(QStringLiteral("expenses"),
                      [](shell::AppContext& context) { return new ExpenseListPage(context); });
    root.registerPage(QStringLiteral("data"),
                      [](shell::AppContext& context) { return new DataManagementPage(context); });
    root.registerPage(QStringLiteral("settings"),
                      [](shell::AppContext& context) { return new SettingsPage(context); });
    root.registerPage(QStringLiteral("draws"),
                      [](shell::AppContext& context) { return new DrawsPage(context); });
    root.registerPage(QStringLiteral("reports"),
                      [](shell::AppContext& context) { return new ReportsPage(context); });
    root.registerPage(QStringLiteral("yearEnd"),
                      [](shell::AppContext& context) { return new YearEndPage(context); });
    root.quickAdd().registerDialog(QStringLiteral("expense"),
                                   [](shell::AppContext& context, QWidget* parent) {
                                       return new ExpenseFormDialog(context, parent);
                                   });
    root.quickAdd().registerDialog(QStringLiteral("product"),
                                   [](shell::AppContext& context, QWidget* parent) {
                                       return new ProductFormDialog(context, parent);
                                   });
    root.quickAdd().registerDialog(QStringLiteral("sale"),
                                   [](shell::AppContext& context, QWidget* parent) {
                                       return new QuickSaleDialog(context, parent);
                                   });
    root.quickAdd().registerDialog(QStringLiteral("order"),
                                   [](shell::AppContext& context, QWidget* parent) {
                                       // The form receives an empty optional before it is handed
                                       // over, so it starts without an existing order.
                                       auto* dialog = new OrderFormDialog(context, parent);
                                       dialog->setOrder(std::nullopt);
                                       return dialog;
                                   });
}

}  // namespace korvela::screens
