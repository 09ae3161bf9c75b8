/*
 * Builds a made-up month of sales and expenses, turns it into report input with fillStandardReport
 * and checks it at two levels. The StandardReport tests compare the input's tiles, rows and bars
 * with figures the domain functions compute from the same data. The PdfReportTest tests generate
 * the PDF, write it to a temporary directory and read it back with command-line tools, so text,
 * page count, fonts and positions are judged from the finished file. A fixed clock keeps the
 * footer's time the same from run to run.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include <QBuffer>
#include <QImage>

#include "ExportFixture.h"
#include "Fixtures.h"
#include "Format.h"
#include "PdfReport.h"
#include "Snapshot.h"

namespace korvela::exports {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::runTool;
using testing::writeFile;

// A March with 25 products sold and expenses in 19 categories.
domain::DataSnapshot busyMonth() {
    domain::DataSnapshot data;
    // Product p has id 100 + p, SKU KOR-p and one order, dated p March, of p % 4 + 1 pieces at
    // 1000 * p. For p = 3 that is four pieces at 3,000, so 12,000 of revenue on 2026-03-03. Tests
    // below get from an id to its SKU through the offset of 100, so the two must stay in step.
    for (int p = 1; p <= 25; ++p) {
        Product product;
        product.id = 100 + p;
        product.name =
            "商品" + std::to_string(p) + (p == 3 ? "（とても長い名前のフーディー）" : "");
        product.sku = "KOR-" + std::to_string(p);
        product.price = 1000 * p;
        data.products.push_back(product);
        // The other products cost 30% of their price. Product 7 sells four pieces at 7,000 against
        // 50,000 each: 28,000 of revenue for 200,000 of cost.
        data.unitCosts[product.id] = p == 7 ? 50000 : 300 * p;  // product 7 sells at a loss
        data.orders.push_back(
            testing::order(p, "2026-03-" + std::string(p < 10 ? "0" : "") + std::to_string(p),
                           {testing::line(product.id, p % 4 + 1, 1000 * p)}));
    }
    // The categories cost 1,000 to 19,000, together 190,000, and all of it falls on 10 March,
    // inside the week that the by-month test charts.
    for (int c = 1; c <= 19; ++c)
        data.expenses.push_back(
            testing::expense(c, "2026-03-10", 1000 * c, "経費カテゴリー" + std::to_string(c)));
    return data;
}

QByteArray pngLogo() {
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    // The buffer writes into this array through a pointer, so the array has to be declared before
    // it and outlive it.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

ReportPdfInput report(const domain::DataSnapshot& data) {
    ReportPdfInput input;
    input.title = "損益レポート";
    input.subtitle = "Profit & Loss Report";
    input.periodLabel = "2026年3月";
    input.companyName = "KORVELA";
    fillStandardReport(input, data, {"2026-03-01", "2026-03-31"}, "day");
    return input;
}

TEST(StandardReport, TilesRowsAndBarsTellTheRightFigures) {
    // Revenue comes to 794,000, of which product 1 has 2,000 with a gross profit of 1,400. Shared
    // out by revenue, the 1,000,000 added here puts about 2,519 on it, hence its net loss.
    domain::DataSnapshot data = busyMonth();
    // Product 1 makes a gross profit but loses once a common expense is shared out.
    data.expenses.push_back(
        testing::commonExpense(50, "2026-03-10", 1000000, AllocationMethod::Revenue));
    data.expenses.back().categoryName = "広告費";
    ReportPdfInput input;
    fillStandardReport(input, data, {"2026-03-01", "2026-03-31"}, "day");

    // "総経費" is the other expenses alone, not with the cost of goods.
    const domain::PeriodStats s = domain::periodStats(data, {"2026-03-01", "2026-03-31"});
    // With no cost of goods, a tile that wrongly included it would show the same number and the
    // next check would prove nothing.
    ASSERT_GT(s.cogs, 0);
    EXPECT_EQ(input.summary[1].label, "総経費");
    EXPECT_EQ(input.summary[1].value, domain::formatYen(double(s.otherExpenses)));

    // Red where the net profit is negative, whatever the gross profit says.
    bool checked = false;
    for (const domain::RankingRow& r : domain::productRanking(data, {"2026-03-01", "2026-03-31"})) {
        for (const PdfRow& row : input.productTable->rows) {
            // The second cell holds the SKU. A ranked product outside the table's 20 rows matches
            // no row and is passed over.
            if (row.cells[1] != "KOR-" + std::to_string(r.productId - 100)) continue;
            EXPECT_EQ(row.tone, r.netProfit < 0 ? Tone::Red : Tone::Default) << row.cells[0];
            // Records that a row was met where the two profits differ in sign; without one, a tone
            // chosen by gross profit would pass too.
            checked |= r.grossProfit >= 0 && r.netProfit < 0;
        }
    }
    EXPECT_TRUE(checked) << "no product with a gross profit and a net loss";

    // The period's best sellers by profit, the best first.
    std::map<std::string, Yen> profitBySku;
    for (const domain::RankingRow& r : domain::productRanking(data, {"2026-03-01", "2026-03-31"}))
        profitBySku["KOR-" + std::to_string(r.productId - 100)] = r.netProfit;
    ASSERT_EQ(input.productTable->rows.size(), 20u);
    for (std::size_t i = 1; i < input.productTable->rows.size(); ++i)
        EXPECT_GE(profitBySku[input.productTable->rows[i - 1].cells[1]],
                  profitBySku[input.productTable->rows[i].cells[1]]);

    // 25 days of sales charted as the last 24.
    ASSERT_EQ(input.bars->size(), 24u);
    EXPECT_EQ(input.bars->front().label, "03-02");
    EXPECT_EQ(input.bars->back().label, "03-25");
}

// A week charted by month: its one bar is the week's own figures, as the tiles say.
TEST(StandardReport, AWeeksBarsAddUpToItsTotals) {
    const domain::DataSnapshot data = busyMonth();
    const domain::DateRange week{"2026-03-09", "2026-03-15"};
    ReportPdfInput input;
    // The week takes in products 9 to 15, with revenue of 232,000, while the whole of March has
    // 794,000. A month bar that ignored the range would therefore miss the totals by far.
    fillStandardReport(input, data, week, "month");
    const domain::PeriodStats s = domain::periodStats(data, week);
    ASSERT_GT(s.totalRevenue, 0);
    Yen revenue = 0, expense = 0, profit = 0;
    for (const ChartBar& bar : *input.bars) {
        revenue += bar.revenue;
        expense += bar.expense;
        profit += bar.profit;
    }
    EXPECT_EQ(revenue, s.totalRevenue);
    EXPECT_EQ(expense, s.otherExpenses);
    EXPECT_EQ(profit, s.netProfit);
}

class PdfReportTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test, so the fonts are loaded before any PDF is
    // generated.
    static void SetUpTestSuite() { loadReportFonts(KORVELA_FONT_RESOURCES); }

    // The report as pdftotext reads it, its page count and pdffonts' table.
    struct Read {
        std::string text;
        std::string info;
        std::string fonts;
        qint64 size = 0;
    };
    Read read(const QByteArray& pdf, const QString& name) {
        const QString path = m_dir.filePath(name);
        writeFile(path, pdf);
        const QString shots = qEnvironmentVariable("KORVELA_SCREENSHOTS");
        // With the variable set, the PDF is also kept in that directory and rendered to PNG.
        // pdftoppm takes a name prefix for its images, so the extension is cut, on a copy because
        // remove changes the string in place.
        if (!shots.isEmpty()) {
            writeFile(shots + QStringLiteral("/") + name, pdf);
            runTool(QStringLiteral("pdftoppm"),
                    {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"), path,
                     shots + QStringLiteral("/") + QString(name).remove(QStringLiteral(".pdf"))});
        }
        // The "-" sends the text to standard output, and -layout keeps the cells of a table row on
        // one line, which the substring checks rely on.
        return {runTool(QStringLiteral("pdftotext"),
                        {QStringLiteral("-layout"), path, QStringLiteral("-")}),
                runTool(QStringLiteral("pdfinfo"), {path}),
                runTool(QStringLiteral("pdffonts"), {path}), pdf.size()};
    }

    domain::FixedClock clock = testing::tokyoNoon(2026, 12, 14);
    QTemporaryDir m_dir;
};

// A March with 4 products sold and 2 kinds of expense.
domain::DataSnapshot quietMonth() {
    domain::DataSnapshot data = busyMonth();
    // Cuts the orders to products 1 to 4, the last sold on 4 March, and below the expenses to
    // 1,000 and 2,000.
    data.orders.resize(4);
    data.expenses.resize(2);
    return data;
}

TEST_F(PdfReportTest, AQuietMonthFitsOnePageWithEveryPart) {
    ReportPdfInput input = report(quietMonth());
    const Read pdf = read(generatePdfReport(input, clock), QStringLiteral("month.pdf"));

    EXPECT_THAT(pdf.info, HasSubstr("Pages:           1"));
    EXPECT_THAT(pdf.info, HasSubstr("(A4)"));
    for (const char* text : {"KORVELA",
                             "2026年3月",
                             "KORVELA FINANCE",
                             "PROFIT & LOSS REPORT",
                             "損益レポート",
                             "総売上",
                             "総経費",
                             "粗利益",
                             "純利益",
                             "利益率",
                             "販売個数",
                             "商品別売上",
                             "経費内訳",
                             "売上・経費・利益の推移",
                             "商品1",
                             "KOR-4",
                             "金額",
                             "経費カテゴリー2",
                             "03-04",
                             "売上",
                             "経費",
                             "利益",
                             "作成日時: 2026/12/14 12:00 ・ KORVELA Finance "
                             "により自動生成（税務申告用ではありません）"})
        EXPECT_THAT(pdf.text, HasSubstr(text)) << text;
    // Both faces are embedded, and only the glyphs used: the faces are megabytes each.
    EXPECT_THAT(pdf.fonts,
                ::testing::ContainsRegex("NotoSansCJKjp-Regular +CID TrueType +Identity-H +yes"));
    EXPECT_THAT(pdf.fonts,
                ::testing::ContainsRegex("NotoSansCJKjp-Bold +CID TrueType +Identity-H +yes"));
    // In pdffonts' table the first "yes" after the encoding is the embedded column. That just the
    // used glyphs are inside is shown by this limit of 409,600 bytes.
    EXPECT_LT(pdf.size, 400 * 1024);
}

// The title sits below the period line, and a long product name ends in "…" in its column.
TEST_F(PdfReportTest, TheTitleClearsThePeriodLineAndLongNamesStayInTheirColumn) {
    ReportPdfInput input = report(quietMonth());
    const std::string longName = "とても長い名前の商品" + std::string("（限定色・特大サイズ）") +
                                 "オーバーサイズ刺繍ロゴ入りヘビーウェイトパーカー";
    input.productTable->rows[0].cells[0] = longName;
    std::string longShop;
    for (int i = 0; i < 12; ++i) longShop += "コルベラ雑貨店";  // 84 characters
    input.companyName = longShop;
    const QString path = m_dir.filePath(QStringLiteral("layout.pdf"));
    writeFile(path, generatePdfReport(input, clock));
    const std::string words =
        runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    // yMin and yMax of the first word that holds `needle`.
    const auto box = [&](const std::string& needle) {
        // With -bbox each word is an element whose attributes precede its text. The search finds
        // the text right after the closing `">`, goes back to that element's "<word" and reads the
        // numbers from there; stod stops at the closing quote.
        const auto at = words.find("\">" + needle);
        EXPECT_NE(at, std::string::npos) << needle;
        const auto line = words.rfind("<word", at);
        const auto number = [&](const char* key) {
            const auto k = words.find(key, line);
            return std::stod(words.substr(k + std::strlen(key)));
        };
        return std::pair{number("yMin=\""), number("yMax=\"")};
    };
    const auto period = box("2026年3月");
    const auto title = box("損益レポート");
    EXPECT_GT(title.first, period.second);  // the title's top is below the period's bottom
    EXPECT_EQ(words.find(longName), std::string::npos);
    // The shop name ends in "…" before the labels on the right.
    const auto shop = words.find(">コルベラ雑貨店");
    ASSERT_NE(shop, std::string::npos);
    const auto x = [&](std::size_t at, const char* key) {
        const auto k = words.find(key, words.rfind("<word", at));
        return std::stod(words.substr(k + std::strlen(key)));
    };
    EXPECT_EQ(words.find(longShop), std::string::npos);
    EXPECT_LT(x(shop, "xMax=\""), x(words.find(">PROFIT<"), "xMin=\""));
    EXPECT_NE(words.find("…"), std::string::npos);
}

TEST_F(PdfReportTest, ContentPastTheBottomContinuesOnFurtherPages) {
    ReportPdfInput input = report(busyMonth());  // 20 of 25 products, 19 categories, 25 days
    input.logoBytes = pngLogo();
    input.notes = std::vector<std::string>{"棚卸しは月末に実施", "送料は実費"};
    const Read pdf = read(generatePdfReport(input, clock), QStringLiteral("two-pages.pdf"));

    EXPECT_THAT(pdf.info, HasSubstr("Pages:           3"));
    // The 20 best by profit: product 23 leads, the loss-making product 7 is left out.
    EXPECT_LT(pdf.text.find("商品23"), pdf.text.find("商品19"));
    // Product 23 earns 4 * 16,100 = 64,400 and product 19 earns 53,200, which gives the order
    // checked above. Product 7 loses 172,000.
    EXPECT_THAT(pdf.text, Not(HasSubstr("商品7 ")));
    // The trailing space keeps category 1 apart from 10 to 19.
    EXPECT_THAT(pdf.text, HasSubstr("経費カテゴリー1 "));
    EXPECT_THAT(pdf.text, HasSubstr("・送料は実費"));
    // Header strip and footer on both pages.
    const auto count = [&](const std::string& needle) {
        std::size_t n = 0;
        for (auto at = pdf.text.find(needle); at != std::string::npos;
             at = pdf.text.find(needle, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("KORVELA FINANCE"), 3u);
    EXPECT_EQ(count("作成日時"), 3u);
}

// A short note after the chart uses the room above the footer instead of a page of its own,
// and never runs into the footer.
TEST_F(PdfReportTest, AShortNoteStaysAboveTheFooterOnThePageItFollows) {
    // Each further product makes the table longer and pushes the chart down, so the note meets the
    // footer at twelve different heights.
    for (int sold = 1; sold <= 12; ++sold) {
        domain::DataSnapshot data = busyMonth();
        data.orders.resize(sold);
        data.expenses.clear();
        ReportPdfInput input = report(data);
        input.notes = std::vector<std::string>{"今月の前月比は売上 +3.20% です"};
        const QString path = m_dir.filePath(QStringLiteral("note.pdf"));
        writeFile(path, generatePdfReport(input, clock));
        const std::string words = runTool(QStringLiteral("pdftotext"),
                                          {QStringLiteral("-bbox"), path, QStringLiteral("-")});
        const auto number = [&](std::size_t from, const char* key) {
            const auto k = words.find(key, words.rfind("<word", from));
            return std::stod(words.substr(k + std::strlen(key)));
        };
        const auto note = words.find(">・今月の前月比は売上<");
        // Searching from the note finds the footer that follows it. If the note is missing, the
        // search starts at npos and finds nothing, so the assertion below catches that as well.
        const auto footer = words.find(">作成日時:<", note);
        ASSERT_NE(footer, std::string::npos) << sold;
        EXPECT_LT(number(note, "yMax=\""), number(footer, "yMin=\"") - 2) << sold;
        // Five products leave just the room for it below the chart.
        if (sold == 5) {
            EXPECT_EQ(words.find("<page", words.find("<page") + 1), std::string::npos);
        }
    }
}

TEST_F(PdfReportTest, AnEmptyPeriodStillHasItsFrameAndReportsRepeat) {
    ReportPdfInput input = report(domain::DataSnapshot{});
    // These bytes are no readable image, and the report must come out all the same.
    input.logoBytes = QByteArray("RIFF....WEBPVP8 not a png");
    // The second round shows that generating one report leaves nothing behind that spoils the
    // next.
    for (int i = 0; i < 2; ++i) {
        const Read pdf = read(generatePdfReport(input, clock), QStringLiteral("empty.pdf"));
        EXPECT_THAT(pdf.info, HasSubstr("Pages:           1"));
        for (const char* text : {"KOR", "損益レポート", "商品別売上", "経費内訳", "カテゴリー",
                                 "¥0", "0個", "作成日時"})
            EXPECT_THAT(pdf.text, HasSubstr(text)) << text;
        EXPECT_THAT(pdf.text, Not(HasSubstr("売上・経費・利益の推移")));
    }
}

}  // namespace
}  // namespace korvela::exports
