#include "Screens.h"

#include "QuickAddHost.h"
#include "Root.h"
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

void installScreens(shell::RootWidget& root) {
    root.registerPage(QStringLiteral("products"), makeProductsPage);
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
                                       auto* dialog = new OrderFormDialog(context, parent);
                                       dialog->setOrder(std::nullopt);
                                       return dialog;
                                   });
}

}  // namespace korvela::screens
