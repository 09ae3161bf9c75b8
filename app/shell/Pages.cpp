/*
 * Holds the fixed table of pages and answers questions about it by key. Both gate functions go
 * through findPage, so a key that is not in the table counts as not gated and serves as its own
 * label.
 */
#include "Pages.h"

namespace korvela::shell {

// Entries that leave out the last value keep the default and are not gated.
const std::vector<NavItem> NAV_ITEMS = {
    {QStringLiteral("dashboard"), QStringLiteral("ダッシュボード"), QStringLiteral("dashboard")},
    {QStringLiteral("sales"), QStringLiteral("売上"), QStringLiteral("sales")},
    {QStringLiteral("expenses"), QStringLiteral("経費"), QStringLiteral("expenses")},
    {QStringLiteral("products"), QStringLiteral("商品"), QStringLiteral("products")},
    {QStringLiteral("inventory"), QStringLiteral("在庫"), QStringLiteral("inventory"), true},
    {QStringLiteral("orders"), QStringLiteral("注文"), QStringLiteral("orders"), true},
    {QStringLiteral("draws"), QStringLiteral("ねん出"), QStringLiteral("draws")},
    {QStringLiteral("reports"), QStringLiteral("レポート"), QStringLiteral("reports")},
    {QStringLiteral("yearEnd"), QStringLiteral("決算"), QStringLiteral("yearEnd")},
    {QStringLiteral("data"), QStringLiteral("データ管理"), QStringLiteral("data"), true},
    {QStringLiteral("settings"), QStringLiteral("設定"), QStringLiteral("settings"), true},
};

// The result points into the table itself, so callers must not delete it; null for an unknown key.
const NavItem* findPage(const QString& key) {
    for (const NavItem& item : NAV_ITEMS)
        if (item.key == key) return &item;
    return nullptr;
}

bool isPageGated(const QString& page) {
    const NavItem* item = findPage(page);
    return item && item->gated;
}

QString gatePageLabel(const QString& page) {
    const NavItem* item = findPage(page);
    // A known page without a gate also gives back its key: "sales" stays "sales", while "orders"
    // becomes "注文".
    return item && item->gated ? item->label : page;
}

}  // namespace korvela::shell
