/*
 * Shows the account names of the journal export as an editable table and writes them back as one
 * shared setting. load() builds the rows from the current snapshot and puts the kind of row and
 * its key on each account cell; save() goes by these two values alone to find where a text
 * belongs. Fixed, method and category rows show the account in effect, defaults included, so
 * save() has to work out which category texts are really entries of their own.
 */
#include "JournalAccountsCard.h"

#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <set>

#include "AppContext.h"
#include "CostModel.h"
#include "Draws.h"
#include "FormActions.h"
#include "FormFields.h"
#include "Repositories.h"
#include "Snapshot.h"

namespace korvela::screens {

namespace {

// What a row of the table sets: a fixed field, or an entry of one of the three maps.
enum class RowKind { Field, Received, Paid, Category, FreeeWallet };

using Field = std::string domain::JournalAccounts::*;
// The member pointer lets one loop read and one branch write any of the fixed accounts, without a
// case for each field.
struct FixedRow {
    const char* label;
    Field field;
};
// A row's key is its index in this array, written by load() and turned back by save(). The keys
// live only in the table, so rows can be added or reordered here without touching stored data.
const FixedRow FIXED_ROWS[] = {
    {"売上", &domain::JournalAccounts::sales},
    {"送料収入", &domain::JournalAccounts::shipping},
    {"値引", &domain::JournalAccounts::discount},
    {"決済手数料", &domain::JournalAccounts::fee},
    {"仕入（ロット・商品仕入の経費）", &domain::JournalAccounts::purchases},
    {"ロットの未払い（支払いで消し込み）", &domain::JournalAccounts::payable},
    {"在庫（締めた年度末の棚卸）", &domain::JournalAccounts::inventory},
    {"期首商品棚卸高", &domain::JournalAccounts::openingStock},
    {"期末商品棚卸高", &domain::JournalAccounts::closingStock},
    {"家事消費・贈答", &domain::JournalAccounts::householdUse},
    {"未入金の売上・支払方法のない売上", &domain::JournalAccounts::receivable},
    {"支払方法のない経費・ねん出", &domain::JournalAccounts::paidDefault},
    {"ねん出（引出）", &domain::JournalAccounts::draw},
    {"返済（戻入）", &domain::JournalAccounts::repay},
    {"税区分（全行）", &domain::JournalAccounts::taxCategory},
};

// Both roles sit on the item in column 2, the one column save() reads.
constexpr int KIND_ROLE = Qt::UserRole;
constexpr int KEY_ROLE = Qt::UserRole + 1;

}  // namespace

JournalAccountsCard::JournalAccountsCard(shell::AppContext& context, QWidget* parent)
    : Card(QStringLiteral("会計ソフトへの書き出し"),
           QStringLiteral("仕訳CSVに書く勘定科目と税区分。勘定科目の欄をダブルクリックして、"
                          "会計ソフトに登録した名前と同じにしてください（全端末に同期されます）"),
           parent),
      m_context(context) {
    setObjectName(QStringLiteral("journalAccountsCard"));
    m_save = shell::makeButton(QStringLiteral("科目を保存"), "default", "default", this);
    m_save->setObjectName(QStringLiteral("saveJournalAccounts"));
    headerActions()->addWidget(m_save);
    m_table = new QTableWidget(0, 3, this);
    m_table->setObjectName(QStringLiteral("journalAccounts"));
    m_table->setHorizontalHeaderLabels(
        {QStringLiteral("区分"), QStringLiteral("項目"), QStringLiteral("勘定科目")});
    m_table->verticalHeader()->hide();
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed);
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    // The page scrolls, not the table: every row is shown.
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content()->addWidget(m_table);
    connect(m_save, &QPushButton::clicked, this, &JournalAccountsCard::save);
}

void JournalAccountsCard::load() {
    const domain::DataSnapshot& data = m_context.data.data();
    const domain::JournalAccounts accounts = db::journalAccounts(data.sharedSettings);
    const std::map<std::string, std::string> lines =
        db::statementLineChoices(data.sharedSettings, data.categories);
    // The rows below are only appended, so the old ones go first. QTableWidget deletes their items
    // with them, and with these any text that was typed but not saved.
    m_table->setRowCount(0);
    const auto add = [&](const QString& group, const QString& label, const std::string& account,
                         RowKind kind, const std::string& key) {
        const int row = m_table->rowCount();
        m_table->insertRow(row);
        auto* groupItem = new QTableWidgetItem(group);
        // Without Qt::ItemIsEditable the first two columns cannot be edited. The account item
        // keeps the default flags, which include it.
        groupItem->setFlags(Qt::ItemIsEnabled);
        auto* labelItem = new QTableWidgetItem(label);
        labelItem->setFlags(Qt::ItemIsEnabled);
        auto* accountItem = new QTableWidgetItem(qText(account));
        accountItem->setData(KIND_ROLE, int(kind));
        accountItem->setData(KEY_ROLE, qText(key));
        m_table->setItem(row, 0, groupItem);
        m_table->setItem(row, 1, labelItem);
        m_table->setItem(row, 2, accountItem);
    };
    int at = 0;
    for (const FixedRow& r : FIXED_ROWS)
        add(QStringLiteral("勘定科目"), QString::fromUtf8(r.label), accounts.*(r.field),
            RowKind::Field, std::to_string(at++));

    // A set, so a method that is standard, stored and used in orders still gets one row, in sorted
    // order. Methods taken from the stored map keep their row even when no order uses them any
    // more.
    std::set<std::string> received;
    for (std::string_view m : domain::ORDER_PAYMENT_METHODS) received.emplace(m);
    for (const auto& [method, account] : accounts.received) received.insert(method);
    for (const Order& o : data.orders)
        if (!o.paymentMethod.empty()) received.insert(o.paymentMethod);
    for (const std::string& method : received)
        add(QStringLiteral("売上の入金先"), qText(method),
            domain::receivedAccount(accounts, method), RowKind::Received, method);

    std::set<std::string> paid;
    for (std::string_view m : domain::ORDER_PAYMENT_METHODS) paid.emplace(m);
    for (std::string_view m : domain::DRAW_METHODS) paid.emplace(m);
    for (const auto& [method, account] : accounts.paid) paid.insert(method);
    for (const Expense& e : data.expenses)
        if (!e.paymentMethod.empty()) paid.insert(e.paymentMethod);
    for (const Draw& d : data.draws)
        if (!d.method.empty()) paid.insert(d.method);
    for (const std::string& method : paid)
        add(QStringLiteral("経費・ねん出の支払元"), qText(method),
            domain::paidAccount(accounts, method), RowKind::Paid, method);

    for (const ExpenseCategory& c : data.categories)
        add(QStringLiteral("経費の分類"), qText(c.name),
            domain::expenseAccount(accounts, c.name, lines), RowKind::Category, c.name);

    // freee takes only its own 口座 as 決済口座: empty leaves the 取引 unpaid.
    std::set<std::string> methods = received;
    // A method has one wallet for both directions, so one that takes money in and pays it out
    // still gets a single row here.
    methods.insert(paid.begin(), paid.end());
    for (const std::string& method : methods) {
        // Unlike the groups above, no fallback is filled in: a method without an entry shows an
        // empty cell.
        const auto wallet = accounts.freeeWallets.find(method);
        add(QStringLiteral("freeeの口座"), qText(method),
            wallet == accounts.freeeWallets.end() ? std::string() : wallet->second,
            RowKind::FreeeWallet, method);
    }

    m_table->resizeRowsToContents();
    // With both scroll bars off, a row beyond the fixed height would be out of reach, so header,
    // top and bottom frame and each row are added up after the row heights are settled. A header
    // of 30, a frame of 1 and ten rows of 25 give 30 + 2 + 250 = 282.
    int height = m_table->horizontalHeader()->height() + 2 * m_table->frameWidth();
    for (int r = 0; r < m_table->rowCount(); ++r) height += m_table->rowHeight(r);
    m_table->setFixedHeight(height);
}

QCoro::Task<> JournalAccountsCard::save() {
    if (!m_save->isEnabled()) co_return;
    const domain::DataSnapshot& data = m_context.data.data();
    const domain::JournalAccounts stored = db::journalAccounts(data.sharedSettings);
    const std::map<std::string, std::string> lines =
        db::statementLineChoices(data.sharedSettings, data.categories);
    // Default-constructed, so it holds the names a fixed cell falls back to when it is emptied.
    const domain::JournalAccounts standard;
    // Starts from what is stored, so a wallet entry whose method has no row in the table survives
    // the save.
    domain::JournalAccounts chosen = stored;
    // Cleared so that the comparison below sees what a category gets without an entry of its own.
    // It also drops entries of categories that are no longer in the books.
    chosen.categories.clear();
    std::map<std::string, std::string> categories;  // as typed; kept below where they differ
    for (int r = 0; r < m_table->rowCount(); ++r) {
        const QTableWidgetItem* item = m_table->item(r, 2);
        const std::string account = item->text().trimmed().toStdString();
        const std::string key = item->data(KEY_ROLE).toString().toStdString();
        const RowKind kind = RowKind(item->data(KIND_ROLE).toInt());
        if (kind == RowKind::Field) {
            // The key was made by std::to_string() in load(), so it parses and lies within
            // FIXED_ROWS.
            const Field field = FIXED_ROWS[std::stoi(key)].field;
            // Emptied: back to the default.
            chosen.*field = account.empty() ? standard.*field : account;
        } else if (kind == RowKind::Category) {
            // An emptied cell is left out, which returns the category to the account it gets by
            // itself.
            if (!account.empty()) categories[key] = account;
        } else if (kind == RowKind::FreeeWallet) {
            if (account.empty())
                chosen.freeeWallets.erase(key);
            else
                chosen.freeeWallets[key] = account;
        } else {
            // A reference, so the lines below change the map inside chosen and not a copy of it.
            auto& methods = kind == RowKind::Received ? chosen.received : chosen.paid;
            if (account.empty())
                methods.erase(key);
            else
                methods[key] = account;
        }
    }
    // A category keeps its own account only where it differs from what it would get anyway,
    // so that a later change of its statement line still reaches the journal.
    for (const auto& [category, account] : categories)
        if (account != domain::expenseAccount(chosen, category, lines))
            chosen.categories[category] = account;
    const std::string text = db::journalAccountsText(chosen);
    const QPointer<JournalAccountsCard> self(this);
    db::Db& db = m_context.db;
    auto saving = runSave(m_context, m_save,
                          [&db, text] { db::setSharedSetting(db, db::JOURNAL_ACCOUNTS_KEY, text); },
                          "journal accounts save failed", {});
    if (const std::optional<QString> failure = co_await saving) {
        m_context.showToast(QStringLiteral("error"),
                            QStringLiteral("勘定科目を保存できませんでした"), *failure);
        co_return;
    }
    // The refresh has to finish before load(), which reads the snapshot; otherwise the table would
    // be rebuilt from the old accounts.
    auto refreshing = m_context.data.refreshSharedSettings();
    co_await refreshing;
    if (!self) co_return;
    m_context.showToast(QStringLiteral("success"), QStringLiteral("勘定科目を保存しました"),
                        QStringLiteral("全端末に同期されます"));
    load();
}

}  // namespace korvela::screens
