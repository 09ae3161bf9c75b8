/*
 * Lays out a PDF report in memory with Qt's QPdfWriter and fills the standard content for it from
 * a data snapshot. fillStandardReport turns the figures of a period into tiles, tables and bars,
 * and generatePdfReport draws such an input from top to bottom. The drawing goes through one Page,
 * whose cursor y sinks with each block; ensure() closes a page and starts the next when a block
 * would not fit. The fonts are shared state behind a mutex: loadReportFonts must have succeeded
 * before a report is generated, or generatePdfReport throws.
 */
#include "PdfReport.h"

#include <QBuffer>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "Database.h"
#include "Format.h"
#include "Periods.h"
#include "Snapshot.h"

namespace korvela::exports {

namespace {

// Geometry in PDF points, origin bottom left, y upwards.
constexpr double PAGE_W = 595.28;
constexpr double PAGE_H = 841.89;
constexpr double M = 48;
// 595.28 - 96 = 499.28 points between the margins; column widths and chart groups are fractions of
// it.
constexpr double W = PAGE_W - 2 * M;
constexpr double RIGHT = PAGE_W - M;

const QColor INK = QColor::fromRgbF(0.09f, 0.09f, 0.10f);
const QColor MUTED = QColor::fromRgbF(0.45f, 0.45f, 0.50f);
const QColor FAINT = QColor::fromRgbF(0.72f, 0.72f, 0.75f);
const QColor TILE = QColor::fromRgbF(0.965f, 0.965f, 0.975f);
const QColor RULE = QColor::fromRgbF(0.90f, 0.90f, 0.92f);
const QColor GREEN = QColor::fromRgbF(0.06f, 0.55f, 0.40f);
const QColor RED = QColor::fromRgbF(0.85f, 0.20f, 0.20f);
const QColor ORANGE = QColor::fromRgbF(0.90f, 0.55f, 0.15f);

QColor toneColor(Tone tone) {
    switch (tone) {
        case Tone::Emerald:
            return GREEN;
        case Tone::Red:
            return RED;
        case Tone::Orange:
            return ORANGE;
        case Tone::Default:
            break;
    }
    return INK;
}

// The faces as registered from the resource folder; read once per run.
struct ReportFonts {
    QString regular;
    // Holds the regular family when the bold face could not be registered; hasBold tells the two
    // cases apart.
    QString bold;
    bool hasBold = false;
    // Set only by a successful load, so generatePdfReport can tell real faces from this empty
    // default.
    bool loaded = false;
};
// Guards `fonts` and also the per-folder cache inside loadReportFonts.
std::mutex fontsMutex;
ReportFonts fonts;

// Returns the family name Qt gives the face, or an empty string when the file cannot be opened or
// is not a usable font. The caller decides whether that is fatal.
QString registerFont(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const int id = QFontDatabase::addApplicationFontFromData(file.readAll());
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return id < 0 || families.isEmpty() ? QString() : families.first();
}

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

class Page {
public:
    // Keeps references to everything but the footer, so writer, painter, input and faces must
    // outlive the page.
    Page(QPdfWriter& writer, QPainter& painter, const ReportPdfInput& input,
         const ReportFonts& faces, QString footer)
        : m_writer(writer),
          m_p(painter),
          m_input(input),
          m_fonts(faces),
          m_footer(std::move(footer)),
          // The writer keeps page sizes in whole points (A4 is 595 × 842): positions are
          // measured from its real bottom edge.
          m_height(writer.pageLayout().fullRectPoints().height()) {}

    // Without a bold face, bold text is set in the regular family at normal weight, so Qt is not
    // asked to thicken it artificially.
    QFont font(bool bold, double size) const {
        QFont f(bold && m_fonts.hasBold ? m_fonts.bold : m_fonts.regular);
        f.setWeight(bold && m_fonts.hasBold ? QFont::Bold : QFont::Normal);
        f.setPointSizeF(size);
        f.setHintingPreference(QFont::PreferNoHinting);
        return f;
    }
    // Callers measure the baseline upwards from the page's bottom edge, while Qt's y grows
    // downwards: on a page 842 high, baseline 32 is drawn at 810.
    void text(double x, double baseline, const QString& text, bool bold, double size,
              const QColor& color) {
        m_p.setFont(font(bold, size));
        m_p.setPen(color);
        m_p.drawText(QPointF(x, m_height - baseline), text);
    }
    // Right-aligned so that the text ends at `right`.
    void textRight(double right, double baseline, const QString& text, bool bold, double size,
                   const QColor& color) {
        // Measured against the writer, not the screen, so that the width matches what is drawn at
        // the PDF's resolution.
        const QFontMetricsF metrics(font(bold, size), &m_writer);
        this->text(right - metrics.horizontalAdvance(text), baseline, text, bold, size, color);
    }
    // `bottom` is the lower edge, but QRectF wants the upper one, hence the height is subtracted
    // too.
    void rect(double x, double bottom, double w, double h, const QColor& color) {
        m_p.fillRect(QRectF(x, m_height - bottom - h, w, h), color);
    }
    void roundedBox(double x, double bottom, double w, double h, const QColor& color) {
        QPainterPath path;
        path.addRoundedRect(QRectF(x, m_height - bottom - h, w, h), 10, 10);
        m_p.fillPath(path, color);
    }

    // The header strip of every page; y is below it afterwards.
    void header() {
        // Set absolutely, not relative to the old value: this is what brings the cursor back to
        // the top after a page break.
        y = PAGE_H - M;
        QImage logo;
        // Missing or undecodable bytes leave the image null, and the KOR box is drawn in its
        // place. A logo is stretched to the 26-point square whatever its proportions.
        if (m_input.logoBytes && !m_input.logoBytes->isEmpty()) {
            if (!logo.loadFromData(*m_input.logoBytes, "PNG"))
                logo.loadFromData(*m_input.logoBytes, "JPEG");
        }
        if (!logo.isNull()) {
            m_p.drawImage(QRectF(M, m_height - y, 26, 26), logo);
        } else {
            roundedBox(M, y - 26, 26, 26, INK);
            // Centred and, where the bold face is wide, smaller, so that it stays inside.
            const QString kor = QStringLiteral("KOR");
            // 20 of the box's 26 points leaves 3 on either side. The search goes down in half
            // points and ends at 6 even if the word is still wider.
            double size = 10;
            while (size > 6 &&
                   QFontMetricsF(font(true, size), &m_writer).horizontalAdvance(kor) > 20)
                size -= 0.5;
            const double width = QFontMetricsF(font(true, size), &m_writer).horizontalAdvance(kor);
            text(M + (26 - width) / 2, y - 19, kor, true, size, Qt::white);
        }
        // A long shop name ends in "…" before the labels on the right.
        const QFontMetricsF small(font(true, 8), &m_writer);
        // The two labels stand one above the other, so the wider one limits the shop name. The
        // fonts measured here must stay the same as those drawn below.
        const double rightLabels =
            std::max(small.horizontalAdvance(QStringLiteral("KORVELA FINANCE")),
                     QFontMetricsF(font(false, 8), &m_writer)
                         .horizontalAdvance(qs(m_input.subtitle).toUpper()));
        // The name starts at x = 82, 8 points right of the logo, and keeps a 16-point gap: with
        // labels 80 wide it may take 547.28 - 80 - 16 - 82 = 369.28 points.
        const QString company =
            QFontMetricsF(font(true, 13), &m_writer)
                .elidedText(qs(m_input.companyName), Qt::ElideRight, RIGHT - rightLabels - 16 - 82);
        text(82, y - 14, company, true, 13, INK);
        text(82, y - 28, qs(m_input.periodLabel), false, 9, MUTED);
        textRight(RIGHT, y - 10, QStringLiteral("KORVELA FINANCE"), true, 8, FAINT);
        textRight(RIGHT, y - 22, qs(m_input.subtitle).toUpper(), false, 8, FAINT);
        y -= 46;
    }
    // Drawn when a page is finished: by ensure() before a break and by generatePdfReport for the
    // last page. Its place is fixed and does not depend on y.
    void footerAndRule() {
        text(M, 32, m_footer, false, 7, FAINT);
        rect(M, 24, W, 0.6, RULE);
    }
    // Moves to a fresh page when `needed` points below y would pass `floor` (the bottom
    // margin, or just above the footer for the last lines of a page).
    bool ensure(double needed, double floor = M) {
        // With y = 70 and the usual floor of 48, a 24-point row would end at 46, so it moves to
        // the next page. The result tells the caller to repeat what belongs at the top, such as a
        // table's header band.
        if (y - needed >= floor) return false;
        footerAndRule();
        m_writer.newPage();
        header();
        y -= 16;  // the first page has its title here
        return true;
    }

    void heading(const QString& title, double followedBy, double floor = M) {
        // Room for the start of the content is asked for together with the heading's own 26
        // points, so a heading is not left alone at the foot of a page.
        ensure(26 + followedBy, floor);
        text(M, y, title, true, 11, INK);
        rect(M, y - 10, 24, 2, INK);
        y -= 26;
    }

    // `widths` holds each column's fraction of W, from which the left edges are summed: 0.34 and
    // 0.14 put the second column at 169.8 and the third at 239.7. Headers and cells beyond the
    // given widths are not drawn. The first column is left-aligned and the other cells
    // right-aligned, with 8 points of padding.
    void table(const PdfTable& table, const std::vector<double>& widths) {
        std::vector<double> offsets;
        double at = 0;
        for (double w : widths) {
            offsets.push_back(at);
            at += W * w;
        }
        // Lowers y itself, so it can be called again at the top of a continued page.
        const auto band = [&] {
            rect(M, y - 24, W, 24, INK);
            for (std::size_t c = 0; c < table.headers.size() && c < offsets.size(); ++c)
                text(M + offsets[c] + 8, y - 17, qs(table.headers[c]), true, 8, Qt::white);
            y -= 24;
        };
        // Drawn without asking for room: the caller's heading() has reserved 48 points, for this
        // band and the first row.
        band();
        for (std::size_t r = 0; r < table.rows.size(); ++r) {
            // The check comes before `bottom` is computed, because a break and the repeated band
            // both move y.
            if (ensure(24)) band();
            const PdfRow& row = table.rows[r];
            const double bottom = y - 24;
            if (r % 2 == 1) rect(M, bottom, W, 24, TILE);
            // Only red and emerald colour a row; any other tone is printed in the normal ink.
            const QColor color = row.tone == Tone::Red       ? RED
                                 : row.tone == Tone::Emerald ? GREEN
                                                             : INK;
            for (std::size_t c = 0; c < row.cells.size() && c < offsets.size(); ++c) {
                if (c == 0) {
                    // A long name ends in "…" within its column.
                    const QFontMetricsF metrics(font(false, 9), &m_writer);
                    text(M + 8, bottom + 7.5,
                         metrics.elidedText(qs(row.cells[c]), Qt::ElideRight, W * widths[0] - 16),
                         false, 9, color);
                } else
                    textRight(M + offsets[c] + W * widths[c] - 8, bottom + 7.5, qs(row.cells[c]),
                              false, 9, color);
            }
            y -= 24;
        }
        rect(M, y, W, 0.6, RULE);
        y -= 14;
    }

    // Takes 120 points for bars and month labels, then the legend; y ends 154 points lower. It
    // does no page check of its own, so the caller must reserve the room.
    void chart(const std::vector<ChartBar>& bars) {
        const double b = y - 120;
        // The group width divides by this, so `bars` must not be empty; generatePdfReport skips
        // the chart in that case.
        const double n = static_cast<double>(bars.size());
        // Starts at 1 so that the scale is not divided by zero when no value is positive.
        double m = 1;
        for (const ChartBar& bar : bars)
            m = std::max({m, double(bar.revenue), double(bar.expense), double(bar.profit)});
        // With 12 bars a group is 41.6 points and each bar 11.65 wide; up to nine groups, the
        // 14-point cap applies instead.
        const double g = W / n;
        // Three bars take at most 84% of their group: at 0.42 of it each, as many months as
        // a year has would draw every profit bar under the next month's revenue bar.
        const double v = std::min(14.0, 0.28 * g);
        for (std::size_t k = 0; k < bars.size(); ++k) {
            const double c = M + double(k) * g + g / 2;
            // The largest value is 94 points high and the others in proportion, with at least 1
            // point so that a small amount stays visible. Zero and negative values draw nothing,
            // so a loss leaves a gap where the profit bar would be.
            const auto bar = [&](double x, Yen value, const QColor& color) {
                if (value > 0) rect(x, b + 18, v, std::max(1.0, double(value) / m * 94), color);
            };
            bar(c - 1.5 * v, bars[k].revenue, INK);
            bar(c - 0.5 * v, bars[k].expense, ORANGE);
            bar(c + 0.5 * v, bars[k].profit, GREEN);
            text(c - 1.5 * v - 6, b + 4, qs(bars[k].label), false, 7, MUTED);
        }
        const double yl = b - 14;
        double xl = M;
        for (auto [word, color] :
             {std::pair{"売上", INK}, std::pair{"経費", ORANGE}, std::pair{"利益", GREEN}}) {
            rect(xl, yl + 2, 8, 8, color);
            text(xl + 12, yl - 1, QString::fromUtf8(word), false, 8, MUTED);
            xl += 50;
        }
        y = yl - 20;
    }

    // Height above the page's bottom edge at which the next block starts. It means nothing until
    // header() has run; generatePdfReport also moves it directly for spacing.
    double y = 0;

private:
    QPdfWriter& m_writer;
    QPainter& m_p;
    const ReportPdfInput& m_input;
    const ReportFonts& m_fonts;
    QString m_footer;
    double m_height;
};

}  // namespace

// Makes the faces of this folder the current ones. The regular face is required, the bold one
// optional. When the regular face fails, the exception leaves the previously loaded faces in
// place.
void loadReportFonts(const std::string& resourceDir) {
    std::lock_guard lock(fontsMutex);
    // Kept per folder: a run has one, and a folder's faces are read only once.
    static std::unordered_map<std::string, ReportFonts> loaded;
    if (const auto found = loaded.find(resourceDir); found != loaded.end()) {
        fonts = found->second;
        return;
    }
    const QString regular = registerFont(resourceDir + "/fonts/NotoSansCJKjp-Regular.otf");
    if (regular.isEmpty())
        throw std::runtime_error("フォントを読み込めませんでした: fonts/NotoSansCJKjp-Regular.otf");
    const QString bold = registerFont(resourceDir + "/fonts/NotoSansCJKjp-Bold.otf");
    fonts = {regular, bold.isEmpty() ? regular : bold, !bold.isEmpty(), true};
    // Reached only after success, so a folder that failed is tried again on the next call.
    loaded.emplace(resourceDir, fonts);
}

QByteArray generatePdfReport(const ReportPdfInput& input, const domain::Clock& clock) {
    ReportFonts faces;
    {
        // Held only for the copy: the drawing works on its own faces and does not block a load.
        std::lock_guard lock(fontsMutex);
        faces = fonts;
    }
    if (!faces.loaded) throw std::runtime_error("フォントが読み込まれていません");

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block destroys the painter, then the writer, before `bytes` is returned, so
        // the document is complete by then.
        QPdfWriter writer(&buffer);
        // At 72 dpi one device unit is one point, which lets Page use its point geometry unscaled.
        writer.setResolution(72);
        writer.setPageSize(
            QPageSize(QSizeF(PAGE_W, PAGE_H), QPageSize::Point, {}, QPageSize::ExactMatch));
        // Qt's origin is then the paper's corner; Page applies the margin M itself.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setCreator(QStringLiteral("KORVELA Finance"));
        writer.setTitle(qs(input.title));
        QPainter painter(&writer);
        if (!painter.isActive()) throw std::runtime_error("PDF could not be started");
        painter.setRenderHint(QPainter::Antialiasing);

        // Formatted once, so that all pages carry the same creation time.
        const QString footer = qs("作成日時: " + domain::formatDateTime(db::nowIso(clock), clock) +
                                  " ・ KORVELA Finance により自動生成（税務申告用ではありません）");
        Page page(writer, painter, input, faces, footer);
        // Only the first page needs this call; ensure() draws the header of the later ones.
        page.header();
        // The title's top below the period line: its baseline is the face's own ascent down.
        page.y -= QFontMetricsF(page.font(true, 22), &writer).ascent();
        page.text(M, page.y, qs(input.title), true, 22, INK);
        page.y -= 30;

        // Three tiles and two gaps of 8 fill the width: (499.28 - 16) / 3 = 161.09 points each.
        const double tileW = (W - 16) / 3;
        for (std::size_t i = 0; i < input.summary.size(); i += 3) {
            // Asked once per row of tiles, so the three stay on one page.
            page.ensure(62);
            for (std::size_t k = i; k < std::min(i + 3, input.summary.size()); ++k) {
                const SummaryTile& tile = input.summary[k];
                const double left = M + double(k - i) * (tileW + 8);
                const double bottom = page.y - 62;
                page.roundedBox(left, bottom, tileW, 62, TILE);
                page.text(left + 14, bottom + 42, qs(tile.label), false, 8, MUTED);
                page.text(left + 14, bottom + 18, qs(tile.value), true, 15, toneColor(tile.tone));
            }
            page.y -= 72;
        }
        page.y -= 14;

        if (input.productTable) {
            page.heading(qs(input.productHeading), 48);
            // One fraction per column of the table that fillStandardReport builds, adding up to 1.
            page.table(*input.productTable, {0.34, 0.14, 0.18, 0.17, 0.17});
            page.y -= 18;
        }
        if (input.expenseTable) {
            page.heading(qs(input.expenseHeading), 48);
            page.table(*input.expenseTable, {0.50, 0.25, 0.25});
            page.y -= 18;
        }
        if (input.bars && !input.bars->empty()) {
            // The legend's baseline lies 135 points below the chart's start, so 140 keeps bars and
            // legend on the heading's page.
            page.heading(QStringLiteral("売上・経費・利益の推移"), 140);
            page.chart(*input.bars);
        }
        if (input.notes && !input.notes->empty()) {
            // Notes are small and may use the room down to the footer. Where the usual
            // spacing would send them alone to a new page but they fit with the first note
            // closer to its heading, the section closes up instead.
            constexpr double NOTE_FLOOR = 40;
            // Heading 26, first note 8, each further note 14. Three notes need 62: from y = 95
            // they would end at 33, under the floor of 40, but 10 points closer they end at 43 and
            // the section closes up.
            const double usual = 26 + 8 + 14 * double(input.notes->size() - 1);
            const bool closeUp = page.y - usual < NOTE_FLOOR && page.y - (usual - 10) >= NOTE_FLOOR;
            // -2 makes heading() ask for 24 points, which is 26 + 8 less the 10 given back on the
            // next line.
            page.heading(QStringLiteral("注記"), closeUp ? -2 : 8, NOTE_FLOOR);
            if (closeUp) page.y += 10;
            for (const std::string& note : *input.notes) {
                // Checked for each note, so a list too long for the page continues on the next
                // one.
                page.ensure(8, NOTE_FLOOR);
                page.text(M, page.y - 6, qs("・" + note), false, 8, MUTED);
                page.y -= 14;
            }
        }
        page.footerAndRule();
        painter.end();
    }
    return bytes;
}

// Replaces the summary, both tables and the bars; title, headings, notes and logo stay as the
// caller set them.
void fillStandardReport(ReportPdfInput& input, const domain::DataSnapshot& data,
                        const domain::DateRange& range, const std::string& granularity) {
    using domain::formatPercent;
    using domain::formatYen;
    const domain::PeriodStats s = domain::periodStats(data, range);
    // Zero counts as a gain and is shown in green.
    const auto signTone = [](Yen v) { return v >= 0 ? Tone::Emerald : Tone::Red; };
    input.summary = {
        {"総売上", formatYen(double(s.totalRevenue)), Tone::Default},
        {"総経費", formatYen(double(s.otherExpenses)), Tone::Default},
        {"粗利益", formatYen(double(s.grossProfit)), signTone(s.grossProfit)},
        {"純利益", formatYen(double(s.netProfit)), signTone(s.netProfit)},
        {"利益率", formatPercent(s.netMarginPct), Tone::Default},
        {"販売個数", std::to_string(s.unitsSold) + "個", Tone::Default},
    };

    // Points into data.products, so it is valid only while the snapshot is unchanged.
    std::unordered_map<RecordId, const Product*> byId;
    for (const Product& p : data.products) byId.emplace(p.id, &p);
    PdfTable products{{"商品", "SKU", "売上", "原価", "利益率"}, {}};
    // The period's best sellers by profit, as on the dashboard's ranking.
    const std::vector<domain::RankingRow> ranking =
        domain::sortRanking(domain::productRanking(data, range), "netProfit", false);
    // At most 20 rows are listed, with no sign in the table that more exist.
    for (std::size_t i = 0; i < ranking.size() && i < 20; ++i) {
        const domain::RankingRow& r = ranking[i];
        const auto found = byId.find(r.productId);
        // A ranked product that is not in the snapshot is still listed, as "商品 #" with its id and
        // an empty SKU.
        const Product* p = found == byId.end() ? nullptr : found->second;
        products.rows.push_back({{p ? p->name : "商品 #" + std::to_string(r.productId),
                                  p ? p->sku : "", formatYen(double(r.revenue)),
                                  formatYen(double(r.cogs)), formatPercent(r.netMarginPct)},
                                 r.netProfit >= 0 ? Tone::Default : Tone::Red});
    }
    input.productTable = std::move(products);

    PdfTable expenses{{"カテゴリー", "金額", "割合"}, {}};
    for (const domain::ExpenseShare& share : domain::buildExpenseBreakdown(data, range))
        expenses.rows.push_back(
            {{share.categoryName, formatYen(double(share.amount)), formatPercent(share.pct)}});
    input.expenseTable = std::move(expenses);

    std::vector<ChartBar> bars;
    const std::vector<domain::TimeBucket> series = domain::timeSeries(data, range, granularity);
    // Only the latest 24 buckets are charted: of 30, the first 6 are dropped.
    const std::size_t from = series.size() > 24 ? series.size() - 24 : 0;
    const std::vector<domain::TimeBucket> shown(series.begin() + std::ptrdiff_t(from),
                                                series.end());
    // Built from the shown buckets, not the whole series, because the loop below pairs label i
    // with bucket i.
    const std::vector<std::string> labels = domain::bucketAxisLabels(shown);
    for (std::size_t i = 0; i < shown.size(); ++i)
        bars.push_back({labels[i], shown[i].revenue, shown[i].expense, shown[i].profit});
    input.bars = std::move(bars);
}

}  // namespace korvela::exports
