/*
 * Shows what a shop import would do, before it is done, and reports the user's answer. The
 * constructor turns the plan into labels: first a grid of counts, then one section for each kind
 * of entry that has any. It keeps no reference to the plan, so the plan need not outlive the call.
 * Nothing is imported here; the answer leaves through the decided signal, and the listener acts on
 * it. A separate function puts a result into one line of text.
 */
#include "ShopImportPreview.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "FormFields.h"
#include "Format.h"
#include "Widgets.h"

namespace korvela::screens {

namespace {

// Long lists show their first rows and how many more there are.
constexpr int SHOWN = 30;

// Wrapping keeps a long reason inside the dialog, and selectable text lets the user copy an order
// number.
QLabel* listLine(const QString& text, QWidget* parent) {
    QLabel* line = shell::makeLabel(text, nullptr, parent);
    line->setWordWrap(true);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return line;
}

// Adds nothing for an empty list, so a lookup by `name` finds a widget only when there is
// something to show. With 42 rows it shows 30 and then "ほか 12件"; with exactly 30 there is no
// closing line.
void addSection(QVBoxLayout* body, const QString& title, const QStringList& rows,
                const QString& name, QWidget* parent) {
    if (rows.isEmpty()) return;
    auto* section = new QWidget(parent);
    section->setObjectName(name);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(4);
    QLabel* heading = shell::makeLabel(title, "fieldLabel", section);
    heading->setWordWrap(true);  // a long heading must not widen the dialog past its edge
    layout->addWidget(heading);
    for (int i = 0; i < rows.size() && i < SHOWN; ++i)
        layout->addWidget(listLine(rows[i], section));
    if (rows.size() > SHOWN)
        layout->addWidget(shell::makeLabel(QStringLiteral("ほか %1件").arg(rows.size() - SHOWN),
                                           "hint", section));
    body->addWidget(section);
}

}  // namespace

ShopImportPreview::ShopImportPreview(const exports::ImportResult& plan, QWidget* parent)
    : Modal(QStringLiteral("Shopify CSVの取り込み"),
            QStringLiteral("内容を確認してから取り込んでください。まだ何も保存していません。"),
            false, parent) {
    setObjectName(QStringLiteral("shopImportPreview"));

    auto* summary = new QFrame(this);
    summary->setProperty("role", QStringLiteral("summary"));
    auto* grid = new QGridLayout(summary);
    grid->setContentsMargins(14, 12, 14, 12);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(6);
    // Captures by reference, which is fine only because it is called within the constructor. The
    // object name lets a single value be found from outside.
    const auto row = [&](int at, const QString& label, const QString& value, const char* name) {
        grid->addWidget(shell::makeLabel(label, "hint", summary), at, 0);
        QLabel* shown = shell::makeLabel(value, nullptr, summary);
        shown->setObjectName(QString::fromLatin1(name));
        shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(shown, at, 1);
    };
    const auto count = [](std::size_t n) {
        // Counts go through the money formatter to get the same number style, then take the
        // counter word.
        return qText(domain::formatYen(double(n), false)) + QStringLiteral("件");
    };
    std::size_t refundedCount = 0;
    // The unstored list holds refunded orders as well as those that cannot be read in. Each
    // refunded one adds 1, so 5 entries with 2 refunded show as 3 and 2 in the rows below, and the
    // subtraction cannot go under zero.
    for (const exports::UnstoredOrder& order : plan.unstored) refundedCount += order.refunded;
    row(0, QStringLiteral("取り込む注文"),
        count(std::size_t(plan.orders)) + QStringLiteral(" ・ 合計 ") + yen(plan.total),
        "addCount");
    row(1, QStringLiteral("更新する注文"), count(plan.updated.size()), "updatedCount");
    row(2, QStringLiteral("登録済みの注文（スキップ）"), count(plan.present.size()),
        "presentCount");
    row(3, QStringLiteral("取り込めない注文"), count(plan.unstored.size() - refundedCount),
        "unstoredCount");
    row(4, QStringLiteral("返金済みの注文（取り込みません）"), count(refundedCount),
        "refundedCount");
    row(5, QStringLiteral("新しく作る商品"), count(plan.newProducts.size()), "newProductCount");
    row(6, QStringLiteral("文字コード"), qText(plan.encoding), "encoding");
    // The label column takes the spare width, which keeps the values together at the right edge.
    grid->setColumnStretch(0, 1);
    body()->addWidget(summary);

    QStringList notices;
    for (const std::string& notice : plan.notices) notices << qText(notice);
    addSection(body(), QStringLiteral("ファイルについて"), notices, QStringLiteral("noticeList"),
               this);

    QStringList unstored, refunded;
    // Splits by the same flag as the counts above, so each section has as many entries as its row
    // in the summary says. The refunded ones are added further down, away from the orders the user
    // is asked to correct.
    for (const exports::UnstoredOrder& order : plan.unstored)
        (order.refunded ? refunded : unstored)
            << qText(order.orderNumber) + QStringLiteral(" — ") + qText(order.reason);
    addSection(body(), QStringLiteral("取り込めない注文（ファイルを直してから取り込んでください）"),
               unstored, QStringLiteral("unstoredList"), this);

    QStringList updated;
    for (const exports::UpdatedOrder& order : plan.updated)
        updated << QStringLiteral("更新 ") + qText(order.orderNumber) + QStringLiteral(" — ") +
                       qText(order.change);
    addSection(body(), QStringLiteral("ショップで変わった注文（更新します）"), updated,
               QStringLiteral("updatedList"), this);

    QStringList renumbered;
    // Each line reads from the number in the file to the number it is stored under. The summary
    // has no row for these, so this section is the one place they appear.
    for (const exports::RenumberedOrder& order : plan.renumbered)
        renumbered << qText(order.fileNumber) + QStringLiteral(" → ") + qText(order.storedAs);
    addSection(body(),
               QStringLiteral("番号が重なる注文（アプリで登録した注文と同じ番号のため、"
                              "別の番号で取り込みます。両方とも残ります）"),
               renumbered, QStringLiteral("renumberedList"), this);

    QStringList products;
    // A product without a SKU gets no brackets, so that an empty pair never shows.
    for (const exports::NewProduct& product : plan.newProducts)
        products << qText(product.name) +
                        (product.sku.empty()
                             ? QString()
                             : QStringLiteral("（") + qText(product.sku) + QStringLiteral("）")) +
                        QStringLiteral(" — ") + yen(product.price);
    addSection(body(), QStringLiteral("新しく作る商品"), products, QStringLiteral("newProductList"),
               this);

    addSection(body(), QStringLiteral("返金済みの注文（取り込みません）"), refunded,
               QStringLiteral("refundedList"), this);

    QStringList present;
    for (const std::string& number : plan.present) present << qText(number);
    // This check is needed because the list handed over has one row even when there are no
    // numbers, and addSection() skips only lists without rows.
    if (!present.isEmpty())
        addSection(body(), QStringLiteral("登録済みの注文（取り込みません）"),
                   {present.mid(0, 200).join(QStringLiteral("、")) +
                    (present.size() > 200 ? QStringLiteral(" ほか %1件").arg(present.size() - 200)
                                          : QString())},
                   QStringLiteral("presentList"), this);

    QPushButton* go = addCancelAndSave(QStringLiteral("取り込む"));
    // Importing needs a new or a changed order. A file whose orders are all stored already leaves
    // the button disabled, and new products alone do not enable it.
    go->setEnabled(plan.orders > 0 || !plan.updated.empty());
    connect(go, &QPushButton::clicked, this, [this] { Q_EMIT decided(true); });
    // Closing the dialog counts as a no, so the listener gets an answer that way too.
    connect(this, &Modal::closeRequested, this, [this] { Q_EMIT decided(false); });
}

// The first part is there even at zero, the others only when they have entries: 12 orders, 3
// products and 2 updates give "12注文（新規商品 3件）・更新 2件". Refunded orders are counted in the unstored
// part here, not apart as in the dialog.
QString importSummary(const exports::ImportResult& result) {
    QString text =
        QStringLiteral("%1注文（新規商品 %2件）").arg(result.orders).arg(result.products);
    if (!result.updated.empty()) text += QStringLiteral("・更新 %1件").arg(result.updated.size());
    if (!result.present.empty())
        text += QStringLiteral("・登録済み %1件をスキップ").arg(result.present.size());
    if (!result.unstored.empty())
        text += QStringLiteral("・取り込めない注文 %1件").arg(result.unstored.size());
    return text;
}

}  // namespace korvela::screens
