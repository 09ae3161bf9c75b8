/*
 * Runs the app's export and Shopify import actions end to end against a real database, with the
 * file dialogs answered in advance. The fixture stores one product and one order, so the later
 * counts start from one of each. A test first queues the dialog's path and, for an import that
 * reaches the preview, arms answerPreview(), then blocks in QCoro::waitFor, whose event loop lets
 * the armed timer find and answer the dialog. What the preview showed is copied into the fixture's
 * preview fields, and the tests check those together with the toasts, the saved files and the
 * refreshed data.
 */
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <map>

#include <gmock/gmock.h>

#include "ExportFixture.h"
#include "Exports.h"
#include "SaleLines.h"
#include "ShellFixture.h"

namespace korvela::testing {
namespace {

using ::testing::HasSubstr;

class ExportActions : public ShellTest {
protected:
    // The writes go straight to the database, so the closing refresh is what brings them into
    // context().data. The order is 2 × ¥3,500 = ¥7,000, the figure the PDF test looks for, and its
    // number #1001 is the one the large preview test collides with.
    void SetUp() override {
        startRoot();
        db::Db& db = context().db;
        ProductInput tee;
        tee.name = "Tシャツ";
        tee.sku = "KOR-TEE-001";
        tee.price = 3500;
        const RecordId id = db::createProduct(db, tee);
        OrderInput order;
        order.orderNumber = "#1001";
        order.orderDate = "2026-12-01";
        order.items = {{id, "", 2, 3500}};
        db::createOrder(db, order);
        QCoro::waitFor(context().data.refresh());
    }

    std::vector<std::string> toastTitles() {
        std::vector<std::string> titles;
        for (const auto& toast : context().toasts.history())
            titles.push_back(toast.title.toStdString());
        return titles;
    }
    // Answers the import's preview once it shows: "取り込む" or "キャンセル".
    void answerPreview(bool go, QString* shot = nullptr) {
        // Must be called before the import: the caller is then blocked in waitFor, and a polling
        // timer is what can still act on the dialog. Parenting it to root frees it with the window
        // if no preview appears.
        auto* timer = new QTimer(root.get());
        // The shot pointer is kept until the preview shows, so the caller's QString has to outlive
        // the import.
        QObject::connect(timer, &QTimer::timeout, [this, timer, go, shot] {
            auto* preview = root->findChild<QDialog*>(QStringLiteral("shopImportPreview"));
            if (!preview || !preview->isVisible()) return;
            // Stopped before anything else, so that events handled during the screenshot or the
            // click can't answer a second time. deleteLater keeps the timer, and the captures of
            // this running lambda, alive until the handler has returned.
            timer->stop();
            timer->deleteLater();
            if (shot) screenshotWindow(*shot);
            auto* button = preview->findChild<QPushButton*>(go ? QStringLiteral("saveButton")
                                                               : QStringLiteral("cancelButton"));
            // Read before the click, which ends the dialog. The order is added, already present,
            // not storable, new products, so previewCounts[1] is the number already present.
            previewCounts = {label(preview, "addCount"), label(preview, "presentCount"),
                             label(preview, "unstoredCount"), label(preview, "newProductCount")};
            previewTexts.clear();
            for (const char* name : {"updatedCount", "refundedCount", "encoding"})
                previewTexts[name] = label(preview, name);
            for (const char* list :
                 {"updatedList", "renumberedList", "unstoredList", "refundedList", "noticeList"}) {
                // A section holds one label per line of text; they are joined with line feeds so
                // that a test can search the whole list at once. A section that isn't there gives
                // an empty string.
                QStringList lines;
                if (auto* section = preview->findChild<QWidget*>(QString::fromLatin1(list)))
                    for (QLabel* line : section->findChildren<QLabel*>()) lines << line->text();
                previewTexts[list] = lines.join(QLatin1Char('\n')).toStdString();
            }
            // Takes the save button's state even when the answer will be cancel.
            previewGoEnabled =
                button &&
                preview->findChild<QPushButton*>(QStringLiteral("saveButton"))->isEnabled();
            // A disabled button ignores clicks, so clicking it would leave the import waiting
            // forever. Cancel is pressed instead, which is how importing the same file twice ends.
            if (button && button->isEnabled())
                QTest::mouseClick(button, Qt::LeftButton);
            else if (auto* cancel =
                         preview->findChild<QPushButton*>(QStringLiteral("cancelButton")))
                QTest::mouseClick(cancel, Qt::LeftButton);
        });
        timer->start(10);
    }
    // A missing label reads "(none)", so it can't be mistaken for one that is present but empty.
    static std::string label(QWidget* parent, const char* name) {
        auto* shown = parent->findChild<QLabel*>(QString::fromLatin1(name));
        return shown ? shown->text().toStdString() : std::string("(none)");
    }
    std::vector<std::string> previewCounts;
    std::map<std::string, std::string> previewTexts;
    bool previewGoEnabled = false;

    // Title and description joined by " / ", or an empty string while there has been no toast.
    std::string lastToast() {
        const auto& toasts = context().toasts.history();
        return toasts.empty()
                   ? std::string()
                   : (toasts.back().title + QStringLiteral(" / ") + toasts.back().description)
                         .toStdString();
    }
    QString out(const QString& name) { return QDir(t.root()).filePath(name); }
    // Gives at most n bytes, and none if the file can't be opened, so a missing export fails the
    // comparison.
    QByteArray head(const QString& path, int n) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.read(n) : QByteArray();
    }
    // Called just by the test that needs a PDF; the failure test relies on the fonts being absent.
    // An ASSERT that fails here leaves this helper, not the test that called it.
    void provideFonts() {
        const QString fonts = QDir(t.paths().resource).filePath(QStringLiteral("fonts"));
        QDir().mkpath(fonts);
        for (const char* face : {"NotoSansCJKjp-Regular.otf", "NotoSansCJKjp-Bold.otf"})
            ASSERT_TRUE(
                QFile::link(QStringLiteral(KORVELA_FONT_RESOURCES "/fonts/") + QLatin1String(face),
                            fonts + QStringLiteral("/") + QLatin1String(face)));
    }
};

TEST_F(ExportActions, PeriodWorkbookAndReportAreSavedUnderTheirProposedNames) {
    provideFonts();
    // The answer is queued before the export starts, since the dialog is opened inside the awaited
    // call.
    t.dialogs().setNextSave(out(QStringLiteral("book.xlsx")));
    QCoro::waitFor(screens::exportExcelReport(context(), screens::ExportPeriod::named("month")));
    t.dialogs().setNextSave(out(QStringLiteral("report.pdf")));
    QCoro::waitFor(screens::exportPdfReport(context(), screens::ExportPeriod::named("month")));

    const auto requests = t.dialogs().saveRequests();
    ASSERT_EQ(requests.size(), 2);
    // The period "month" runs from the 1st to the 14th, not to the 31st: the range ends on the
    // test's current day, the same date the sales workbook is named after below.
    EXPECT_EQ(requests[0].defaultPath,
              QStringLiteral("KORVELA-Finance-2026-12-01-2026-12-14.xlsx"));
    EXPECT_EQ(requests[0].filters[0].name, QStringLiteral("Excel"));
    EXPECT_EQ(requests[0].filters[0].extensions, QStringList{QStringLiteral("xlsx")});
    EXPECT_EQ(requests[1].defaultPath, QStringLiteral("KORVELA-Report-2026-12-01-2026-12-14.pdf"));
    // An xlsx file is a zip archive, which begins with "PK".
    EXPECT_EQ(head(out(QStringLiteral("book.xlsx")), 2), QByteArray("PK"));
    EXPECT_EQ(head(out(QStringLiteral("report.pdf")), 5), QByteArray("%PDF-"));
    EXPECT_THAT(toastTitles(),
                ::testing::ElementsAre("ファイルを保存しました", "ファイルを保存しました"));

    // The "-" makes pdftotext write to standard output, so the text of the finished PDF is
    // checked, not the input to it.
    const std::string text = runTool(QStringLiteral("pdftotext"),
                                     {out(QStringLiteral("report.pdf")), QStringLiteral("-")});
    EXPECT_THAT(text, HasSubstr("KORVELA STORE"));
    EXPECT_THAT(text, HasSubstr("¥7,000"));
    EXPECT_THAT(text, HasSubstr("Tシャツ"));
}

TEST_F(ExportActions, FailuresAreShownAndACancelIsSilent) {
    // No fonts in this installation's resources: no save dialog either.
    QCoro::waitFor(screens::exportPdfReport(context(), screens::ExportPeriod::named("month")));
    EXPECT_THAT(lastToast(), HasSubstr("PDFの作成に失敗しました / "));
    EXPECT_TRUE(t.dialogs().saveRequests().isEmpty());

    const std::vector<SaleLine> lines =
        domain::saleLinesIn(context().data.data().orders, domain::ALL_DATES);
    // No path stands for a cancelled dialog. The request is still recorded, so the proposed name
    // can be checked.
    t.dialogs().setNextSave(std::nullopt);
    QCoro::waitFor(screens::exportSalesWorkbook(context(), lines));
    EXPECT_EQ(t.dialogs().saveRequests().back().defaultPath,
              QStringLiteral("sales-2026-12-14.xlsx"));
    // The one toast is the PDF failure from above; the cancel added none.
    EXPECT_EQ(context().toasts.history().size(), 1u);

    // The parent folder doesn't exist, so the write fails after a path has been chosen.
    t.dialogs().setNextSave(out(QStringLiteral("missing/folder/expenses.xlsx")));
    QCoro::waitFor(screens::exportExpensesWorkbook(context(), {}));
    EXPECT_THAT(lastToast(), HasSubstr("ファイルの保存に失敗しました / "));
}

TEST_F(ExportActions, ShopImportShowsWhatItWillDoFirst) {
    const QString csv = out(QStringLiteral("orders_export.csv"));
    // #2001 matches the fixture's product although its SKU is in lower case, and #2002 has no SKU
    // and brings a new product. #2003 is refused for its date form and #2004 for its currency.
    // That leaves 2 orders worth 3,500 + 2 × 1,200 = ¥5,900.
    writeFile(csv,
              "Name,Created at,Currency,Lineitem sku,Lineitem name,Lineitem quantity,"
              "Lineitem price,Billing Name\n"
              "#2001,2026-12-02 10:00:00 +0900,JPY,kor-tee-001,Tee,1,3500,Hana\n"
              "#2002,2026-12-03 10:00:00 +0900,JPY,,Snowboard Wax,2,1200,\n"
              "#2003,12/4/26 10:00,JPY,,Cap,1,2800,\n"
              "#2004,2026-12-05 10:00:00 +0900,USD,,Cap,1,28,\n");
    // Cancelled: nothing stored, nothing said.
    t.dialogs().setNextOpen({csv});
    answerPreview(false);
    EXPECT_FALSE(QCoro::waitFor(screens::importShopCsv(context(), root.get())));
    EXPECT_EQ(previewCounts, (std::vector<std::string>{"2件 ・ 合計 ¥5,900", "0件", "2件", "1件"}));
    EXPECT_EQ(context().data.data().orders.size(), 1u);
    EXPECT_TRUE(context().toasts.toasts().empty());

    t.dialogs().setNextOpen({csv});
    QString shot = QStringLiteral("import-preview");
    answerPreview(true, &shot);
    const auto result = QCoro::waitFor(screens::importShopCsv(context(), root.get()));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->orders, 2);
    EXPECT_EQ(result->products, 1);
    EXPECT_EQ(lastToast(),
              "Shopifyの注文を取り込みました / 2注文（新規商品 1件）・取り込めない注文 2件");
    // The fixture's order plus two, and its product plus the wax.
    EXPECT_EQ(context().data.data().orders.size(), 3u);
    EXPECT_EQ(context().data.data().products.size(), 2u);

    // The same file again: everything storable is there already.
    t.dialogs().setNextOpen({csv});
    // With nothing left to add the save button is disabled, so this "go" ends in the fallback to
    // cancel and the import returns no result.
    answerPreview(true);
    EXPECT_FALSE(QCoro::waitFor(screens::importShopCsv(context(), root.get())));
    EXPECT_FALSE(previewGoEnabled);
    EXPECT_EQ(previewCounts[1], "2件");
    EXPECT_EQ(context().data.data().orders.size(), 3u);
}

// Every kind of row at once, in both looks, for the eye.
TEST_F(ExportActions, PreviewWithEveryKindOfRow) {
    const QString csv = out(QStringLiteral("orders_export.csv"));
    const std::string header =
        "Name,Id,Created at,Currency,Financial Status,Lineitem sku,Lineitem name,"
        "Lineitem quantity,Lineitem price\n";
    // An earlier export: #2030 not paid yet, #2031 already there.
    writeFile(csv, QByteArray::fromStdString(header +
                                             "#2030,6030,2026-11-30,JPY,pending,,Hoodie,1,11800\n"
                                             "#2031,6031,2026-11-30,JPY,paid,,Hoodie,1,11800\n"));
    t.dialogs().setNextOpen({csv});
    answerPreview(true);
    ASSERT_TRUE(QCoro::waitFor(screens::importShopCsv(context(), root.get())));

    // #1001 is a sale entered in the app under the number the shop gave next.
    std::string text = header + "#1001,6001,2026-12-01,JPY,paid,kor-tee-001,Tee,2,3500\n";
    // Four new orders, #2010 to #2013, priced 69,990 to 69,993, each with a product of its own.
    // They sum to 279,966; with the 7,000 of #1001 that is the ¥286,966 expected below, for 5
    // orders.
    for (int i = 0; i < 4; ++i)
        text += "#20" + std::to_string(10 + i) + ",60" + std::to_string(10 + i) + ",2026-12-0" +
                std::to_string(2 + i) + ",JPY,paid,,Snowboard " + std::to_string(i) + ",1,6999" +
                std::to_string(i) + "\n";
    // #2020 has a refused date and #2021 two reasons at once, voided and EUR, which makes 2 not
    // storable. #2022 is counted as refunded, #2030 changes from pending to paid, and #2031 is
    // already stored. The Cap rows add no product, so the new ones are the four snowboards.
    text +=
        "#2020,6020,12/4/26 10:00,JPY,paid,,Cap,1,2800\n"
        "#2021,6021,2026-12-05,EUR,voided,,Cap,1,28\n"
        "#2022,6022,2026-12-06,JPY,refunded,,Cap,1,2800\n"
        "#2030,6030,2026-11-30,JPY,paid,,Hoodie,1,11800\n"
        "#2031,6031,2026-11-30,JPY,paid,,Hoodie,1,11800\n"
        "#2031,6031,2026-11-30,JPY,paid,,Hoodie,1,11800\n";  // pasted twice
    writeFile(csv, QByteArray::fromStdString(text));
    // Both passes cancel, so the second look starts from the same stored data and must show the
    // same figures.
    for (const char* look : {"light", "dark"}) {
        context().app.applyTheme(QString::fromLatin1(look));
        t.dialogs().setNextOpen({csv});
        QString shot = QStringLiteral("import-preview-") + QLatin1String(look);
        answerPreview(false, &shot);
        EXPECT_FALSE(QCoro::waitFor(screens::importShopCsv(context(), root.get())));
        EXPECT_EQ(previewCounts,
                  (std::vector<std::string>{"5件 ・ 合計 ¥286,966", "1件", "2件", "4件"}));
        EXPECT_EQ(previewTexts["updatedCount"], "1件");
        EXPECT_EQ(previewTexts["refundedCount"], "1件");
        EXPECT_EQ(previewTexts["encoding"], "UTF-8");
        EXPECT_THAT(previewTexts["updatedList"],
                    ::testing::HasSubstr("更新 #2030 — 保留 → 支払済"));
        EXPECT_THAT(previewTexts["renumberedList"], ::testing::HasSubstr("#1001 → #1001-Shopify"));
        EXPECT_THAT(
            previewTexts["unstoredList"],
            ::testing::HasSubstr("#2021 — 取り消し済み（voided）、通貨が円ではありません（EUR）"));
        // A refunded order has its own list and must not be reported as unstorable too.
        EXPECT_THAT(previewTexts["unstoredList"], ::testing::Not(::testing::HasSubstr("#2022")));
        EXPECT_THAT(previewTexts["refundedList"], ::testing::HasSubstr("#2022 — 返金済み"));
        EXPECT_THAT(
            previewTexts["noticeList"],
            ::testing::HasSubstr(
                "同じ注文の行がファイルに2回以上あります（#2031）。1回分だけ取り込みます。"));
    }
}

TEST_F(ExportActions, ADamagedFileIsRefusedWithWhereItIsDamaged) {
    const QString csv = out(QStringLiteral("orders_export.csv"));
    writeFile(csv,
              "Name,Created at,Lineitem quantity,Lineitem price\n"
              "#1,2026-12-01,1,100\n#2,2026-12-01,\"1,100\n#3,2026-12-01,1,100\n");
    t.dialogs().setNextOpen({csv});
    EXPECT_FALSE(QCoro::waitFor(screens::importShopCsv(context(), root.get())));
    EXPECT_EQ(lastToast(),
              "ShopifyのCSVを読み込めませんでした / 3行目で始まる引用符（\"）が"
              "閉じていません。ファイルを確認してください");
    EXPECT_EQ(context().data.data().orders.size(), 1u);
}

TEST_F(ExportActions, AnImportThatStopsNamesTheOrderAndWhatWasStored) {
    // The trigger makes SQLite reject just #2002, so the import breaks off after #2001 is stored;
    // its message "refused" comes back inside the toast.
    context().db.exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON orders WHEN NEW.order_number ="
        " '#2002' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const QString csv = out(QStringLiteral("orders_export.csv"));
    writeFile(csv,
              "Name,Created at,Lineitem sku,Lineitem quantity,Lineitem price\n"
              "#2001,2026-12-02,kor-tee-001,1,3500\n"
              "#2002,2026-12-03,NEW-1,2,1200\n");
    t.dialogs().setNextOpen({csv});
    answerPreview(true);
    EXPECT_FALSE(QCoro::waitFor(screens::importShopCsv(context(), root.get())));
    EXPECT_EQ(lastToast(),
              "Shopifyの注文の取り込みに失敗しました / 注文 #2002 を保存できませんでした"
              "（statement failed: refused）。それまでに 1注文・新規商品 0件を保存しました。");
    EXPECT_EQ(context().data.data().orders.size(), 2u);  // refreshed
    // NEW-1, the product #2002 would have brought, is not left behind without its order.
    EXPECT_EQ(context().data.data().products.size(), 1u);
}

TEST_F(ExportActions, ALargeFileShowsItsProgressWhileTheWindowKeepsRunning) {
    std::string text = "Name,Created at,Lineitem sku,Lineitem quantity,Lineitem price,Notes\n";
    // Padding that brings the file to roughly 700 KB, so that the work lasts long enough for the
    // progress to be seen.
    const std::string note(200, 'x');
    for (int i = 0; i < 3000; ++i)
        text += "#L" + std::to_string(i) + ",2026-12-01,KOR-TEE-001,1,3500," + note + "\n";
    const QString csv = out(QStringLiteral("large.csv"));
    writeFile(csv, QByteArray::fromStdString(text));

    bool shown = false;
    bool stoppable = false;  // storing offers 「中止」
    int ticks = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        ++ticks;  // the UI thread keeps running
        // Looked up anew on every tick, because the bar exists for part of the import and a kept
        // pointer could dangle. The flags stay set once seen.
        auto* bar = root->window()->findChild<QProgressBar*>(QStringLiteral("importProgress"));
        if (root->window()->findChild<QPushButton*>(QStringLiteral("stopImport"))) stoppable = true;
        if (bar && bar->isVisible() && !shown) {
            shown = true;
            screenshotWindow(QStringLiteral("import-progress"));
        }
    });
    watch.start(5);
    t.dialogs().setNextOpen({csv});
    answerPreview(true);
    const auto result = QCoro::waitFor(screens::importShopCsv(context(), root.get()));
    watch.stop();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->orders, 3000);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(stoppable);
    // Ticks can be counted only while the event loop runs, so an import blocking the UI thread
    // would leave them near zero.
    EXPECT_GT(ticks, 5);
    // The progress bar must be gone, not merely hidden, once the import returns.
    EXPECT_EQ(root->window()->findChild<QProgressBar*>(QStringLiteral("importProgress")), nullptr);
}

TEST_F(ExportActions, AFileThatIsNotAnOrderExportStoresNothing) {
    // An empty file, a PNG's first bytes, a CSV with other headers, and one lacking needed
    // columns. The PNG needs its length of 16 given: a plain C string would end at the first zero
    // byte, after 8.
    const std::vector<QByteArray> files = {
        QByteArray(), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
        QByteArray("Order,Qty\n#1,2\n"), QByteArray("Name,Lineitem quantity\n")};
    for (const QByteArray& bytes : files) {
        const QString csv = out(QStringLiteral("bad.csv"));
        writeFile(csv, bytes);
        t.dialogs().setNextOpen({csv});
        EXPECT_FALSE(QCoro::waitFor(screens::importShopCsv(context(), root.get())));
        EXPECT_EQ(lastToast(),
                  "ShopifyのCSVを読み込めませんでした / "
                  "ヘッダー名を確認してください（Name, Lineitem SKU など）");
    }
    // An empty list is a dismissed open dialog, which adds no toast: the history ends at 4, one
    // for each refused file.
    t.dialogs().setNextOpen({});
    EXPECT_FALSE(QCoro::waitFor(screens::importShopCsv(context(), root.get())));
    EXPECT_EQ(context().data.data().orders.size(), 1u);
    EXPECT_EQ(context().toasts.history().size(), files.size());
}

}  // namespace
}  // namespace korvela::testing
