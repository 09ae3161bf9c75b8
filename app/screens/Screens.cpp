#include "Screens.h"

#include "QuickAddHost.h"
#include "Root.h"
#include "sales/OrderFormDialog.h"
#include "sales/QuickSaleDialog.h"

namespace korvela::screens {

void installScreens(shell::RootWidget& root) {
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
