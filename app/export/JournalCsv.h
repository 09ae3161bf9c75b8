#pragma once

#include <QByteArray>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Journal.h"

// The journal entries as the import files of three bookkeeping products: 弥生会計's
// import form, マネーフォワード クラウド会計's 仕訳帳 import and freee's 取引 import.
// All three are Shift-JIS (CP932) with CRLF line ends, half-width dates and amounts.
namespace korvela::exports {

enum class JournalFormat { Yayoi, MoneyForward, Freee };

// The stored key ("yayoi", "moneyforward", "freee") and the name the owner reads.
std::string_view journalFormatKey(JournalFormat format);
std::optional<JournalFormat> journalFormatOfKey(std::string_view key);
std::string_view journalFormatLabel(JournalFormat format);
inline constexpr JournalFormat JOURNAL_FORMATS[] = {
    JournalFormat::Yayoi, JournalFormat::MoneyForward, JournalFormat::Freee};

struct JournalFile {
    QByteArray bytes;
    // With a row limit: the files to write, each within it, none splitting an entry (bytes
    // holds them all, for a count or a look).
    std::vector<QByteArray> parts;
    std::int64_t entries = 0;
    std::int64_t rows = 0;      // data rows, the header not counted
    std::int64_t replaced = 0;  // characters CP932 has not, written as "?"
};

// Accounts that mean "not settled yet" for money coming in (`income`) or going out: freee
// books a 取引 without a settlement to 売掛金 or 未払金 itself.
bool isUnsettledAccount(std::string_view account, bool income);

using JournalProgress = std::function<void(std::int64_t done, std::int64_t total)>;
// `maxRows` above 0 splits the file into parts of at most that many data rows (弥生会計 Next
// takes 1,000 a file); each part has the format's header.
JournalFile journalCsv(JournalFormat format, const std::vector<domain::JournalEntry>& entries,
                       const std::string& taxCategory, const JournalProgress& progress = {},
                       std::int64_t maxRows = 0,
                       const std::map<std::string, std::string>& freeeWallets = {});
inline constexpr std::int64_t YAYOI_ROWS_PER_FILE = 1000;

// "journal-yayoi-2026-01-01-2026-12-31.csv"
std::string journalFileName(JournalFormat format, const domain::DateRange& range);

// The text in CP932; a character it has not becomes "?" and is counted in `replaced`.
QByteArray toCp932(std::string_view utf8, std::int64_t* replaced = nullptr);

}  // namespace korvela::exports
