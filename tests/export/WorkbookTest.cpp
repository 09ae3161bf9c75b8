/*
 * Checks the exported Excel workbooks and the product CSV by reading them back with programs other
 * than the code that wrote them. Hand-made inputs go to the builders together with one fixed time,
 * the bytes returned are saved in a temporary folder, and Python or LibreOffice opens that file.
 * What comes back is text, compared with a golden file or a short expected string, or a converted
 * file whose size is checked. The tests need /usr/bin/python3 with openpyxl, and soffice on the
 * path.
 */
#include <gtest/gtest.h>

#include "Csv.h"
#include "ExportFixture.h"
#include "Workbooks.h"

namespace korvela::exports {
namespace {

using testing::expectGolden;
using testing::runTool;
using testing::writeFile;

// Passed to the builders in place of the current time, so that their output does not depend on
// when the tests run.
constexpr std::time_t CREATED = 1797206400;  // 2026-12-14T00:00:00Z

// Discount, shipping and fee belong to the order but are repeated on each of its lines: both lines
// of #1002 carry 500, 800 and 120. A total over the lines has to count them once per order.
SaleLine saleLine(RecordId orderId, std::string number, std::string date, RecordId productId,
                  std::int64_t quantity, Yen price, Yen discount, Yen shipping, Yen fee,
                  OrderStatus status = OrderStatus::Paid) {
    SaleLine line;
    // Order 1 gets id 12 for quantity 2 and id 11 for quantity 1, order 2 gets 21. Two lines of
    // one order with the same quantity would share an id, so keep their quantities different.
    line.id = orderId * 10 + quantity;
    line.orderId = orderId;
    line.orderNumber = std::move(number);
    line.date = std::move(date);
    line.productId = productId;
    line.quantity = quantity;
    line.unitPrice = price;
    line.lineSubtotal = quantity * price;
    line.orderDiscount = discount;
    line.shippingIncome = shipping;
    line.paymentFee = fee;
    line.channel = "Shopify";
    line.paymentMethod = "Shopify Payments";
    line.customerName = "山田 花子";
    line.status = status;
    return line;
}

// An order of two lines with a discount of 500, and a cancelled one.
std::vector<SaleLine> saleLines() {
    std::vector<SaleLine> lines = {
        saleLine(1, "#1002", "2026-03-06", 7001, 2, 3500, 500, 800, 120),
        saleLine(1, "#1002", "2026-03-06", 7002, 1, 2800, 500, 800, 120),
        saleLine(2, "#1001", "2026-03-05", 7001, 1, 3500, 0, 0, 0, OrderStatus::Cancelled),
    };
    lines[0].memo = "ギフト";
    return lines;
}

// One expense with its category, payee and payment method, and one that lacks all three. The batch
// 9001 of the second is not among the batches of workbookInput (11 and 12).
std::vector<Expense> expenses() {
    Expense rent;
    rent.id = 1;
    rent.expenseDate = "2026-03-01";
    rent.amount = 50000;
    rent.categoryName = "家賃";
    rent.categoryKind = CategoryKind::Fixed;
    rent.payee = "大家";
    rent.paymentMethod = "振込";
    rent.isCommon = true;
    rent.allocationMethod = AllocationMethod::Revenue;
    Expense orphan;  // its category was deleted
    orphan.id = 2;
    orphan.expenseDate = "2026-03-02";
    orphan.amount = 1200;
    orphan.productId = 7001;
    orphan.batchId = 9001;
    orphan.memo = "梱包材";
    return {rent, orphan};
}

WorkbookInput workbookInput() {
    WorkbookInput in;
    in.companyName = "KORVELA";
    in.periodLabel = "2026年3月";
    // These figures are typed in, not calculated, and have to agree with the lines below: 2 × 3500
    // + 2800 = 9800 without the cancelled order, less 500 and plus 800 gives 10100. The expenses
    // are 50000 + 1200 = 51200, and 5700 - 51200 = -45500.
    in.stats = {9800, 500, 800, 10100, 3, 4100, 5700, 51200, -45500, 58.1683, -450.495};
    in.saleLines = saleLines();
    in.expenses = expenses();

    Product tee;
    tee.id = 7001;
    tee.productId = "KOR-TEE-001";
    tee.sku = "tee-bk-m";
    tee.name = "Tシャツ 黒";
    tee.category = "アパレル";
    tee.size = "M";
    tee.color = "黒";
    tee.price = 3500;
    tee.costMethod = CostMethod::Both;
    Product cap;
    cap.id = 7002;
    cap.productId = "KOR-CAP-01";
    cap.name = "キャップ";
    cap.price = 2800;
    cap.isActive = false;
    cap.memo = "再販未定";
    // The cap has no SKU, cost items, batches or unit cost, so the builder also meets a product
    // for which those lookups find nothing.
    in.products = {cap, tee};
    in.costItemsByProduct[7001] = {{1, 7001, "ボディ", 900, 0}, {2, 7001, "プリント", 400, 1}};
    // The first batch lists costs of 40000 + 2500 = 42500, the second lists none, so both a filled
    // and an empty cost list are covered.
    ProductionBatch first{11, 7001, "初回", 50,
                          "", "",   "",     {{1, 11, "製造", 40000, 0}, {2, 11, "送料", 2500, 1}}};
    ProductionBatch second{12, 7001, "再販", 30, "", "", "", {}};
    in.batchesByProduct[7001] = {first, second};
    in.unitCosts = {{7001, 1350}};

    Order order;
    order.id = 1;
    order.orderNumber = "#1002";
    order.orderDate = "2026-03-06";
    order.channel = "Shopify";
    order.paymentMethod = "Shopify Payments";
    order.customerName = "山田 花子";
    order.discount = 500;
    order.shippingIncome = 800;
    order.paymentFee = 120;
    order.items = {{1, 1, 7001, "", 2, 3500}, {2, 1, 7002, "", 1, 2800}};
    in.orders = {order};

    // The first row follows from the sale lines: 7000 - 2700 = 4300, which is 61.4286 % of 7000.
    // The second has an id that matches no product in the input, so the builder must manage
    // without a name for it.
    in.ranking = {{7001, 7000, 2, 2700, -30000, -428.571, 4300, 61.4286},
                  {424242, 2800, 1, 1400, 1000, 35.7143, 1400, 50}};
    // February is all zeros and still has an entry; March repeats the amounts of the statistics.
    in.monthlySummary = {{"2026-02", 0, 0, 0, 0, 0}, {"2026-03", 10100, 51200, 4100, 5700, -45500}};
    return in;
}

// Turns a workbook into text that can be compared. The script lies beside the golden folder, hence
// the "/../". The temporary folder is removed when the function returns, so the tool has to be
// done with the file by then.
std::string dump(const QByteArray& workbook, const QString& name) {
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    writeFile(path, workbook);
    return runTool(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral(KORVELA_GOLDEN_DIR "/../dump_xlsx.py"), path});
}

// What a Python `script` prints about a sales workbook of `lines` (its path is sys.argv[1]).
std::string readSalesWorkbook(const std::vector<SaleLine>& lines, const QString& script) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.xlsx"));
    writeFile(path, buildSalesWorkbook(lines, CREATED));
    return runTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
}

// The sale lines and the expenses go into the period workbook as well as into their own, so
// changing either input changes two golden files.
TEST(Workbooks, CellsFormatsAndLayoutReadBackAsExpected) {
    expectGolden("period-workbook.txt",
                 dump(buildExcelWorkbook(workbookInput(), CREATED), QStringLiteral("p.xlsx")));
    expectGolden("sales-workbook.txt",
                 dump(buildSalesWorkbook(saleLines(), CREATED), QStringLiteral("s.xlsx")));
    expectGolden("expenses-workbook.txt",
                 dump(buildExpensesWorkbook(expenses(), CREATED), QStringLiteral("e.xlsx")));
}

// Text from the books (customer names come from the shop's export) is written as text: no
// cell of any sheet is a formula, whatever the text starts with.
TEST(Workbooks, TextThatLooksLikeAFormulaStaysText) {
    std::vector<SaleLine> lines = saleLines();
    lines[0].customerName = "=1+1";
    lines[1].memo = "=HYPERLINK(\"http://x\",\"x\")";
    // Counts formula elements in the unpacked sheets and then looks for "=1+1" in all parts of the
    // archive, because cell text may be kept outside the sheets. The True matters as much as the
    // 0: it shows that the text was written, not dropped.
    const std::string formulas = readSalesWorkbook(
        lines,
        QStringLiteral("import sys, zipfile\n"
                       "z = zipfile.ZipFile(sys.argv[1])\n"
                       "sheets = [n for n in z.namelist() if n.startswith('xl/worksheets/')]\n"
                       "print(sum(z.read(n).count(b'<f>') for n in sheets),"
                       " any(b'=1+1' in z.read(n) for n in z.namelist()))"));
    EXPECT_EQ(formulas, "0 True\n");
}

// Invisible marks that turn text right to left and control characters do not reach a cell,
// and an id column shows a 16-digit id whole.
TEST(Workbooks, TextCannotReorderOrCutACellAndIdsShowWhole) {
    std::vector<SaleLine> lines = saleLines();
    lines[0].customerName = "山田\u202E花子\u2066様\u2069\x01\u0085";
    // The length is given because the zero byte would otherwise end the literal: 9 bytes for the
    // first three characters, 1 for the zero, 6 for the last two make 16. The line break is
    // expected to survive, unlike the other control characters.
    lines[0].memo = std::string("ギフト\0包装", 16) + "\n二行目\u200F";
    lines[0].productId = 9007199254740991;
    // The row is found by comparing column C with a string, so an id stored as a number would
    // match nothing and the script would fail. Columns L and N hold the customer and the memo.
    const std::string read = readSalesWorkbook(
        lines,
        QStringLiteral("import sys, openpyxl\n"
                       "s = openpyxl.load_workbook(sys.argv[1]).active\n"
                       "row = next(r for r in s.iter_rows() if r[2].value == '9007199254740991')\n"
                       "print(repr(row[11].value), repr(row[13].value),"
                       " s.column_dimensions['C'].width >= 18)"));
    EXPECT_EQ(read, "'山田花子様' 'ギフト包装\\n二行目' True\n");
}

YearEndWorkbookInput yearEndInput() {
    YearEndWorkbookInput in;
    in.companyName = "KORVELA";
    in.yearLabel = "2026年";
    in.methodLabel = "最終仕入原価法";
    // The figures fit each other: 0 + 12000 - 1000 = 11000, where the 1000 is the total value of
    // the stock rows below and the 11000 returns in the statement lines.
    in.cost = {0, 12000, 1000, 11000};
    // One ordinary row and two special ones: an item without a cost and an item with a negative
    // count. Both are valued at 0 and carry a note, so -2 × 1800 does not lower the total.
    in.stock = {{"Tシャツ", 1, 1000, 1000, ""},
                {"ステッカー", 5, 0, 0, "原価未設定"},
                {"キャップ", -2, 1800, 0, "在庫マイナス"}};
    // Months need the leading zero, "2026-03" beside "2026-12". Ten of the twelve are zero in both
    // amounts.
    for (int m = 1; m <= 12; ++m)
        in.months.push_back({"2026-" + std::string(m < 10 ? "0" : "") + std::to_string(m),
                             m == 5 ? 33000 : 0, m == 3 ? 12000 : 0});
    in.statementLines = {{"売上(収入)金額", 33000}, {"差引原価", 11000}, {"荷造運賃", 1500}};
    return in;
}

TEST(Workbooks, TheYearEndWorkbookHoldsThePagesFigures) {
    expectGolden("year-end-workbook.txt",
                 dump(buildYearEndWorkbook(yearEndInput(), CREATED), QStringLiteral("y.xlsx")));
}

// The full workbook carries the year-end sheet as its ninth, cell for cell the same.
TEST(Workbooks, TheFullWorkbookEndsWithTheYearEndSheet) {
    WorkbookInput input = workbookInput();
    input.yearEnd = yearEndInput();
    const std::string full = dump(buildExcelWorkbook(input, CREATED), QStringLiteral("f.xlsx"));
    const std::string alone =
        dump(buildYearEndWorkbook(yearEndInput(), CREATED), QStringLiteral("y.xlsx"));
    // Drops whatever the dump prints before the sheet's heading. If the heading is not found,
    // substr throws and the test fails.
    const std::string sheet = alone.substr(alone.find("== Year End"));
    EXPECT_TRUE(full.ends_with(sheet));
    std::vector<std::string> sheets;
    // Collects the sheet names from the headings. With a heading's line break at 10, the name
    // starts at 14, after "\n== "; for "Year End" the line ends at 22, and 22 - 10 - 4 = 8 is the
    // length of the name.
    for (std::size_t at = full.find("\n== "); at != std::string::npos;
         at = full.find("\n== ", at + 1))
        sheets.push_back(full.substr(at + 4, full.find('\n', at + 1) - at - 4));
    EXPECT_EQ(sheets.size(), 9u);
    EXPECT_EQ(sheets.back(), "Year End");
}

// Everything but the two labels keeps its default, so the lists are empty and there is no year-end
// sheet.
TEST(Workbooks, AnEmptyPeriodHasHeadersOnlyAndZeroFigures) {
    WorkbookInput empty;
    empty.companyName = "KORVELA";
    empty.periodLabel = "2026年4月";
    expectGolden("empty-workbook.txt",
                 dump(buildExcelWorkbook(empty, CREATED), QStringLiteral("empty.xlsx")));
}

// LibreOffice opens what Excel opens: a workbook it cannot read fails the conversion.
TEST(Workbooks, LibreOfficeConvertsEveryWorkbook) {
    QTemporaryDir dir;
    const QStringList names = {QStringLiteral("period.xlsx"), QStringLiteral("sales.xlsx"),
                               QStringLiteral("expenses.xlsx"), QStringLiteral("year-end.xlsx")};
    writeFile(dir.filePath(names[0]), buildExcelWorkbook(workbookInput(), CREATED));
    writeFile(dir.filePath(names[1]), buildSalesWorkbook(saleLines(), CREATED));
    writeFile(dir.filePath(names[2]), buildExpensesWorkbook(expenses(), CREATED));
    writeFile(dir.filePath(names[3]), buildYearEndWorkbook(yearEndInput(), CREATED));
    QStringList arguments = {
        QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("lo")),
        QStringLiteral("--headless"),
        QStringLiteral("--convert-to"),
        QStringLiteral("ods"),
        QStringLiteral("--outdir"),
        dir.filePath(QStringLiteral("out"))};
    for (const QString& name : names) arguments << dir.filePath(name);
    runTool(QStringLiteral("soffice"), arguments, 180000);
    // The results are checked one by one, because one soffice call converts all four. A missing
    // file has size 0 here, so the same comparison catches a failed conversion and an almost empty
    // result.
    for (const QString& name : names) {
        const QString converted =
            dir.filePath(QStringLiteral("out/") +
                         QString(name).replace(QStringLiteral(".xlsx"), QStringLiteral(".ods")));
        EXPECT_GT(QFileInfo(converted).size(), 1000) << converted.toStdString();
    }
}

// A CSV with text that looks like formulas, opened by a spreadsheet as UTF-8: every cell is
// text or a number, none a formula.
TEST(Workbooks, LibreOfficeOpensTheCsvWithoutFormulas) {
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("products.csv"));
    // The texts start with the four characters that can begin a formula in a spreadsheet: =, +, -
    // and @. The -20 is a real negative number beside them.
    ProductCsvRow row{
        "=1+1", "+81", "-割引", "@SUM(A1)", "M", "白", 3300, -20, "=HYPERLINK(\"http://x\",\"x\")"};
    writeFile(csv, QByteArray(CSV_BOM) + QByteArray::fromStdString(productsToCsv({row})));
    runTool(QStringLiteral("soffice"),
            {QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("lo")),
             QStringLiteral("--headless"), QStringLiteral("--infilter=CSV:44,34,76,1"),
             QStringLiteral("--convert-to"), QStringLiteral("xlsx"), QStringLiteral("--outdir"),
             dir.filePath(QStringLiteral("out")), csv},
            180000);
    // openpyxl gives formula cells the type 'f', so the first figure must be 0. The heading in C1
    // shows that the Japanese text was decoded correctly, and G2 that a price is still a number.
    const std::string read = runTool(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import sys, openpyxl\n"
                        "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                        "cells = [c for r in ws.iter_rows() for c in r if c.value is not None]\n"
                        "print(sum(c.data_type == 'f' for c in cells), ws['C1'].value,"
                        " ws['G2'].value)"),
         dir.filePath(QStringLiteral("out/products.xlsx"))});
    EXPECT_EQ(read, "0 商品名 3300\n");
}

}  // namespace
}  // namespace korvela::exports
