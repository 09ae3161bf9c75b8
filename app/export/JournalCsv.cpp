#include "JournalCsv.h"

#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <stdexcept>

#include "Csv.h"

namespace korvela::exports {

namespace {

using domain::JournalEntry;
using domain::JournalLine;

// The importers read one record per line: line breaks and tabs in a text become spaces.
std::string flat(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    return text;
}

std::string slashDate(const std::string& iso) {
    std::string out = iso.substr(0, 10);
    std::replace(out.begin(), out.end(), '-', '/');
    return out;
}

// The first `limit` bytes of `text` in CP932 without splitting a character, as UTF-8.
std::string cp932Prefix(const std::string& text, int limit, std::int64_t& replaced) {
    // Decoded again, so that a replaced character is the "?" already counted here.
    QByteArray bytes = toCp932(text, &replaced);
    qsizetype end = 0;
    while (end < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes.at(end));
        const qsizetype width =
            (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC) ? 2 : 1;
        if (end + width > limit) break;
        end += width;
    }
    bytes.truncate(end);
    QStringDecoder back("cp932", QStringDecoder::Flag::Stateless);
    return QString(back.decode(bytes)).toStdString();
}

using Row = std::vector<std::string>;

// One line of the file in CP932, CRLF ended.
void appendLine(QByteArray& bytes, std::string& scratch, const std::vector<std::string>& fields,
                std::int64_t& replaced) {
    scratch.clear();
    for (std::size_t i = 0; i < fields.size(); ++i)
        scratch += (i ? "," : "") + csvField(flat(fields[i]));
    scratch += "\r\n";
    bytes += toCp932(scratch, &replaced);
}

// The entry's lines side by side: row i holds the i-th debit and the i-th credit.
std::size_t pairedRows(const JournalEntry& e) {
    return std::max(e.debit.size(), e.credit.size());
}
const JournalLine* lineAt(const std::vector<JournalLine>& side, std::size_t i) {
    return i < side.size() ? &side[i] : nullptr;
}

// 弥生会計 takes amounts of at most nine digits; a larger one would stop its import midway.
constexpr Yen YAYOI_MAX_AMOUNT = 999'999'999;

// 弥生会計: no header; 識別フラグ 2000 for a one-line entry (タイプ 0, 仕訳データ), else a
// 振替伝票 of several lines: 2110, 2100…, 2101 with タイプ 3.
void yayoiRows(const JournalEntry& e, const std::string& tax, std::vector<Row>& rows,
               std::int64_t& replaced) {
    for (const auto* side : {&e.debit, &e.credit})
        for (const JournalLine& l : *side)
            if (l.amount > YAYOI_MAX_AMOUNT)
                throw std::runtime_error("弥生会計は9桁までの金額しか取り込めません: " + e.memo +
                                         " の " + l.account + " " + std::to_string(l.amount) +
                                         "円");
    const std::size_t n = pairedRows(e);
    // 摘要 holds 64 bytes; the importer would cut it anywhere.
    const std::string memo = cp932Prefix(e.memo, 64, replaced);
    for (std::size_t i = 0; i < n; ++i) {
        const JournalLine* d = lineAt(e.debit, i);
        const JournalLine* c = lineAt(e.credit, i);
        const std::string flag = n == 1 ? "2000" : i == 0 ? "2110" : i + 1 == n ? "2101" : "2100";
        const std::string type = n == 1 ? "0" : "3";
        // 伝票No. is left to 弥生会計: numbers of two files would clash where it keeps them.
        rows.push_back({flag,
                        "",
                        "",
                        slashDate(e.date),
                        d ? d->account : "",
                        "",
                        "",
                        d ? tax : "",
                        d ? std::to_string(d->amount) : "0",
                        "0",
                        c ? c->account : "",
                        "",
                        "",
                        c ? tax : "",
                        c ? std::to_string(c->amount) : "0",
                        "0",
                        memo,
                        "",
                        "",
                        type,
                        "",
                        "",
                        "0",
                        "0",
                        "no"});
    }
}

const std::vector<std::string> MF_HEADER = {
    "取引No",         "取引日",       "借方勘定科目",   "借方補助科目", "借方部門",
    "借方取引先",     "借方税区分",   "借方インボイス", "借方金額(円)", "借方税額",
    "貸方勘定科目",   "貸方補助科目", "貸方部門",       "貸方取引先",   "貸方税区分",
    "貸方インボイス", "貸方金額(円)", "貸方税額",       "摘要",         "仕訳メモ",
    "タグ",           "MF仕訳タイプ", "決算整理仕訳",   "作成日時",     "作成者",
    "最終更新日時",   "最終更新者"};

// マネーフォワード: the lines of one entry share 取引No and 取引日.
void moneyForwardRows(const JournalEntry& e, int number, const std::string& tax,
                      std::vector<Row>& rows) {
    for (std::size_t i = 0; i < pairedRows(e); ++i) {
        const JournalLine* d = lineAt(e.debit, i);
        const JournalLine* c = lineAt(e.credit, i);
        Row r = {std::to_string(number), slashDate(e.date)};
        for (const JournalLine* l : {d, c}) {
            const bool has = l != nullptr;
            r.insert(r.end(), {has ? l->account : "", "", "", "", has ? tax : "", "",
                               has ? std::to_string(l->amount) : "", ""});
        }
        r.insert(r.end(), {e.memo, "", "", "", "", "", "", "", ""});
        rows.push_back(std::move(r));
    }
}

const std::vector<std::string> FREEE_HEADER = {"収支区分",   "管理番号",
                                               "発生日",     "決済期日",
                                               "取引先",     "勘定科目",
                                               "税区分",     "金額",
                                               "税計算区分", "税額",
                                               "備考",       "品目",
                                               "部門",       "メモタグ（複数指定可、カンマ区切り）",
                                               "決済日",     "決済口座",
                                               "決済金額"};

// freee: one 取引 per entry, 収入 when the money comes in, else 支出. Its details are the
// lines other than the settlement, those on the settlement's side with a minus; the
// settlement is the 決済 of the first row, left empty when it is a receivable or payable
// (freee then keeps the 取引 unsettled, on 売掛金 or 未払金). Any other settlement account
// is written as the 決済口座: freee's 口座 must carry that name.
void freeeRows(const JournalEntry& e, const std::string& tax,
               const std::map<std::string, std::string>& wallets, std::vector<Row>& rows) {
    const bool income = e.settlementOnDebit;
    const std::vector<JournalLine>& own = income ? e.debit : e.credit;
    const std::vector<JournalLine>& far = income ? e.credit : e.debit;
    Yen settled = 0;
    std::vector<JournalLine> details(far.begin(), far.end());
    for (const JournalLine& l : own) {
        if (l.account == e.settlement)
            settled += l.amount;
        else
            details.push_back({l.account, -l.amount});
    }
    // freee takes only its own 口座 in 決済口座: the one the owner named for the payment
    // method, or none, which leaves the 取引 unpaid.
    const auto wallet = wallets.find(e.method);
    const std::string account = wallet == wallets.end() ? std::string() : wallet->second;
    const bool unsettled =
        isUnsettledAccount(e.settlement, income) || settled == 0 || account.empty();
    for (std::size_t i = 0; i < details.size(); ++i) {
        const bool first = i == 0;
        rows.push_back({first ? (income ? "収入" : "支出") : "", first ? e.number : "",
                        first ? slashDate(e.date) : "", "", first ? e.partner : "",
                        details[i].account, tax, std::to_string(details[i].amount), "", "", e.memo,
                        "", "", "", first && !unsettled ? slashDate(e.date) : "",
                        first && !unsettled ? account : "",
                        first && !unsettled ? std::to_string(settled) : ""});
    }
}

struct FormatNames {
    JournalFormat format;
    std::string_view key;
};
constexpr FormatNames FORMAT_NAMES[] = {{JournalFormat::Yayoi, "yayoi"},
                                        {JournalFormat::MoneyForward, "moneyforward"},
                                        {JournalFormat::Freee, "freee"}};

const FormatNames& namesOf(JournalFormat format) {
    for (const FormatNames& n : FORMAT_NAMES)
        if (n.format == format) return n;
    return FORMAT_NAMES[0];
}

}  // namespace

std::string_view journalFormatKey(JournalFormat format) {
    return namesOf(format).key;
}

std::string_view journalFormatLabel(JournalFormat format) {
    return domain::journalProductName(namesOf(format).key);
}

std::optional<JournalFormat> journalFormatOfKey(std::string_view key) {
    for (const FormatNames& n : FORMAT_NAMES)
        if (n.key == key) return n.format;
    return std::nullopt;
}

bool isUnsettledAccount(std::string_view account, bool income) {
    if (income) return account == "売掛金" || account == "未収入金";
    return account == "未払金" || account == "買掛金" || account == "未払費用";
}

QByteArray toCp932(std::string_view utf8, std::int64_t* replaced) {
    QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    // Text typed on macOS and elsewhere carries these where Windows' table has its own forms
    // of them; Japanese software writes them so.
    static constexpr std::pair<char16_t, char16_t> AS_WINDOWS[] = {
        {u'\u301C', u'\uFF5E'},  // 〜 wave dash
        {u'\u2212', u'\uFF0D'},  // − minus sign
        {u'\u2016', u'\u2225'},  // ‖ double vertical line
        {u'\u2014', u'\u2015'},  // — em dash
        {u'\u00A2', u'\uFFE0'},  // ¢
        {u'\u00A3', u'\uFFE1'},  // £
        {u'\u00AC', u'\uFFE2'},  // ¬
    };
    for (QChar& c : text)
        for (const auto& [from, to] : AS_WINDOWS)
            if (c.unicode() == from) c = QChar(to);
    // One converter per thread: opening one costs more than a line's encoding.
    thread_local QStringEncoder whole("cp932", QStringEncoder::Flag::Stateless);
    whole.resetState();
    QByteArray bytes = whole.encode(text);
    if (!whole.hasError()) return bytes;
    // Character by character, so that one the table has not becomes "?" and is counted.
    bytes.clear();
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype step = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QStringEncoder one("cp932", QStringEncoder::Flag::Stateless);
        const QByteArray b = one.encode(QStringView(text).mid(i, step));
        if (one.hasError() || b.isEmpty()) {
            bytes += '?';
            if (replaced) ++*replaced;
        } else {
            bytes += b;
        }
        i += step;
    }
    return bytes;
}

JournalFile journalCsv(JournalFormat format, const std::vector<domain::JournalEntry>& entries,
                       const std::string& taxCategory, const JournalProgress& progress,
                       std::int64_t maxRows, const std::map<std::string, std::string>& wallets) {
    JournalFile file;
    std::string scratch;
    QByteArray header;
    std::int64_t ignored = 0;
    if (format == JournalFormat::MoneyForward) appendLine(header, scratch, MF_HEADER, ignored);
    if (format == JournalFormat::Freee) appendLine(header, scratch, FREEE_HEADER, ignored);
    file.replaced += ignored;
    file.bytes = header;
    QByteArray part = header;
    std::int64_t partRows = 0;
    // Written entry by entry, line by line: a character CP932 has not costs only its own
    // line a slower pass, and no copy of the whole file waits as text.
    std::vector<Row> rows;
    const auto total = static_cast<std::int64_t>(entries.size());
    std::int64_t done = 0;
    QByteArray lines;
    for (const JournalEntry& e : entries) {
        const int number = static_cast<int>(++done);
        rows.clear();
        switch (format) {
            case JournalFormat::Yayoi:
                yayoiRows(e, taxCategory, rows, file.replaced);
                break;
            case JournalFormat::MoneyForward:
                moneyForwardRows(e, number, taxCategory, rows);
                break;
            case JournalFormat::Freee:
                freeeRows(e, taxCategory, wallets, rows);
                break;
        }
        lines.clear();
        for (const Row& r : rows) appendLine(lines, scratch, r, file.replaced);
        file.bytes += lines;
        const auto count = static_cast<std::int64_t>(rows.size());
        file.rows += count;
        if (maxRows > 0) {
            // An entry stays whole: the next file starts before it when it would not fit.
            if (partRows > 0 && partRows + count > maxRows) {
                file.parts.push_back(part);
                part = header;
                partRows = 0;
            }
            part += lines;
            partRows += count;
        }
        if (progress && (done % 500 == 0 || done == total)) progress(done, total);
    }
    if (maxRows > 0 && partRows > 0) file.parts.push_back(part);
    file.entries = total;
    return file;
}

std::string journalFileName(JournalFormat format, const domain::DateRange& range) {
    return "journal-" + std::string(journalFormatKey(format)) + "-" + range.start + "-" +
           range.end + ".csv";
}

}  // namespace korvela::exports
