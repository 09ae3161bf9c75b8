/*
 * Turns typed settings into key/value text rows and back, for the two tables settings and
 * shared_settings. The plain settings are eight fields with a default each, read and saved
 * together. The larger shared values are JSON held under one key each: a reading function takes
 * the map that listSharedSettings returns and builds a typed value, and a matching text function
 * builds what is to be stored. Each pair must agree on key names and layout, since text already
 * stored has to stay readable. The reading functions take missing or malformed JSON as nothing
 * chosen and go on with empty or default values.
 */
#include <algorithm>
#include <charconv>
#include <optional>

#include "ClosedBooks.h"
#include "Coerce.h"
#include "Database.h"
#include "Dates.h"
#include "RecordGate.h"
#include "Repositories.h"
#include "RowMapping.h"
#include "YearEnd.h"

namespace korvela::db {

namespace {

// Binds key, value and time in that order. On a key that exists, "excluded" is the row that was
// refused, so the new value and time replace the old ones in place.
constexpr char UPSERT_SETTING[] =
    "INSERT INTO settings (key, value, updated_at) VALUES (?, ?, ?)"
    " ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at";

// getSettings compares with exactly "true", so the two must change together.
std::string flagText(bool value) {
    return value ? "true" : "false";
}

// The eight keys with their stored text, in field order.
std::vector<std::pair<std::string, std::string>> storedForm(const Settings& s) {
    // The keys must match those getSettings looks up: a key spelled differently here would be
    // saved but never read back, and the field would return to its default.
    return {{"companyName", s.companyName},
            {"currency", s.currency},
            {"fiscalStartMonth", numberText(s.fiscalStartMonth)},
            {"logoPath", s.logoPath},
            {"themeMode", s.themeMode},
            {"backupSchedule", s.backupSchedule},
            {"backupRetention", numberText(s.backupRetention)},
            {"setupComplete", flagText(s.setupComplete)}};
}

}  // namespace

// Loads the whole table into a map first and then fills the fields from it, so the order of rows
// does not matter and keys it does not know are passed over.
Settings getSettings(Db& db) {
    std::map<std::string, std::string> stored;
    forEachRow(db, "SELECT key, value FROM settings", [&](auto f) {
        std::string key = toText(f("key"));  // columns are read in select order
        // The right side of an assignment is evaluated before the left, so the key has to be out
        // of its column, in its own variable, before this line.
        stored[std::move(key)] = toText(f("value"));
    });

    // The fallback stands in for a missing row only. A stored empty text is a value like any
    // other, so a cleared company name stays cleared.
    const auto text = [&](const char* key, const std::string& fallback) {
        auto it = stored.find(key);
        return it == stored.end() ? fallback : it->second;
    };
    const Settings& d = DEFAULT_SETTINGS;
    Settings s;
    s.companyName = text("companyName", d.companyName);
    s.currency = text("currency", d.currency);
    // The default is turned into text and read back, so that a stored and a missing number take
    // the same path.
    s.fiscalStartMonth = numericReading(text("fiscalStartMonth", numberText(d.fiscalStartMonth)));
    s.logoPath = text("logoPath", d.logoPath);
    s.themeMode = text("themeMode", d.themeMode);
    s.backupSchedule = text("backupSchedule", d.backupSchedule);
    s.backupRetention = numericReading(text("backupRetention", numberText(d.backupRetention)));
    // Any other text, such as "1" or "TRUE", reads as false.
    s.setupComplete = text("setupComplete", flagText(d.setupComplete)) == "true";
    return s;
}

// Lays the patch over what is stored, writes the full set back and returns the merged settings
// without reading them again.
Settings saveSettings(Db& db, const SettingsPatch& patch) {
    const Settings before = getSettings(db);
    Settings s = before;
    // These tests ask whether a field is present, not what it holds: an empty name or a false flag
    // in the patch is still applied.
    if (patch.companyName) s.companyName = *patch.companyName;
    if (patch.currency) s.currency = *patch.currency;
    if (patch.fiscalStartMonth) s.fiscalStartMonth = *patch.fiscalStartMonth;
    if (patch.logoPath) s.logoPath = *patch.logoPath;
    if (patch.themeMode) s.themeMode = *patch.themeMode;
    if (patch.backupSchedule) s.backupSchedule = *patch.backupSchedule;
    if (patch.backupRetention) s.backupRetention = *patch.backupRetention;
    if (patch.setupComplete) s.setupComplete = *patch.setupComplete;

    // What the patch sets is judged; a stored value it leaves alone is written back as read.
    const auto stored = storedForm(before);
    // Both lists hold each key once, so a pair of the new list that is not in the old one means a
    // changed value. With retention going from 7 to 14, ("backupRetention", "14") is not found and
    // is judged, while an untouched currency is found and skipped. A patch that repeats the stored
    // value is not judged either.
    const auto saved = storedForm(s);
    for (const auto& [key, value] : saved)
        if (std::find(stored.begin(), stored.end(), std::pair(key, value)) == stored.end())
            requireSoundRecord("settings", {{"key", key}, {"value", value}},
                               recordTableLabel("settings") + " " + key);
    // One time for the whole save. Unchanged fields are written too, so their updated_at moves as
    // well.
    const std::string now = db.nowIso();
    std::vector<SqlStatement> statements;
    for (const auto& [key, value] : saved)
        statements.push_back({UPSERT_SETTING, Json::array({key, value, now})});
    // These follow the eight fields in the same transaction and do not show in the returned
    // Settings.
    for (const auto& [key, value] : patch.extra)
        statements.push_back({UPSERT_SETTING, Json::array({key, value, now})});
    db.execInTransaction(statements);
    return s;
}

// Fills in no defaults: a key without a row is absent from the map, and each function that reads
// the map handles that itself.
SharedSettings listSharedSettings(Db& db) {
    SharedSettings shared;
    forEachRow(db, "SELECT key, value FROM shared_settings", [&](auto f) {
        std::string key = toText(f("key"));  // columns are read in select order
        shared[std::move(key)] = toText(f("value"));
    });
    return shared;
}

// Judges the value on every call, changed or not, before writing. It opens no transaction, so a
// caller whose keys belong together wraps the calls, as setClosingDay does.
void setSharedSetting(Db& db, const std::string& key, const std::string& value) {
    requireSoundRecord("shared_settings", {{"key", key}, {"value", value}},
                       recordTableLabel("shared_settings") + " " + key);
    db.exec(
        "INSERT INTO shared_settings (key, value, updated_at) VALUES (?, ?, ?)"
        " ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
        Json::array({key, value, db.nowIso()}));
}

namespace {

// Rows are arrays read by position: filedBooks expects exactly six places in this order, so a
// column added or moved here makes stored years unreadable. Three pieces of product 7 at 500 yen,
// with neither flag set, give ["7", 3, 500, 1500, 0, 0].
Json stockText(const domain::ClosingStock& stock) {
    Json rows = Json::array();
    for (const domain::ClosingStockRow& r : stock.rows)
        rows.push_back(Json::array({std::to_string(r.productId), r.quantity, r.unitCost, r.value,
                                    int(r.costMissing), int(r.negative)}));
    return Json::object({{"total", stock.total}, {"rows", std::move(rows)}});
}

// Accepts a text only when all of it is a positive number that fits: "12" gives 12, while "12a",
// "0", "-3", an empty text or an overflowing number gives nothing.
std::optional<RecordId> idOf(const std::string& text) {
    RecordId id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc() || end != text.data() + text.size() || id <= 0) return std::nullopt;
    return id;
}

// The type is tested first because get<std::string>() throws on a value that is not a string.
bool isDay(const Json& value) {
    return value.is_string() && domain::parseDate(value.get<std::string>()).has_value();
}

}  // namespace

// Reads what filedBooksText wrote. Damage is contained by part: a bad period or year is skipped
// and the others are still returned.
domain::FiledBooks filedBooks(const SharedSettings& settings) {
    domain::FiledBooks filed;
    const auto found = settings.find(std::string(domain::FILED_BOOKS_KEY));
    if (found == settings.end()) return filed;
    // With exceptions off, malformed text gives a discarded value, which is not an object and so
    // ends at the next test.
    const Json parsed = Json::parse(found->second, nullptr, false);
    if (!parsed.is_object()) return filed;
    // A part that does not read whole is left out rather than read as zeros.
    if (const auto costs = parsed.find("costs"); costs != parsed.end() && costs->is_array())
        for (const Json& period : *costs) {
            // The null default makes a missing day fail isDay like a wrong one. value() throws on
            // anything but an object, hence the order of the tests.
            if (!period.is_object() || !isDay(period.value("through", Json()))) continue;
            const Json units = period.value("units", Json());
            if (!units.is_object()) continue;
            domain::FiledCosts f{period["through"].get<std::string>(), {}};
            // Here single bad entries are dropped and the rest of the period is kept, unlike the
            // rows of a year below.
            for (const auto& [key, cost] : units.items())
                if (const auto id = idOf(key); id && cost.is_number_integer())
                    f.unitCosts[*id] = cost.get<Yen>();
            filed.costs.push_back(std::move(f));
        }
    if (const auto years = parsed.find("years"); years != parsed.end() && years->is_array())
        for (const Json& year : *years) {
            if (!year.is_object() || !isDay(year.value("start", Json())) ||
                !isDay(year.value("end", Json())))
                continue;
            const Json stock = year.value("stock", Json());
            if (!stock.is_object() || !stock.value("total", Json()).is_number_integer() ||
                !stock.value("rows", Json()).is_array())
                continue;
            domain::FiledYear f{year["start"].get<std::string>(),
                                year["end"].get<std::string>(),
                                year.value("method", std::string("latest")),
                                {{}, stock["total"].get<Yen>()}};
            // A year is taken with all its rows or not at all: with one row dropped, the rest
            // would no longer account for the stored total.
            bool whole = true;
            for (const Json& r : stock["rows"]) {
                // The size test guards the fixed indices below. When it fails there is no id, and
                // the next condition stops before it touches r[1].
                const auto id = r.is_array() && r.size() == 6 && r[0].is_string()
                                    ? idOf(r[0].get<std::string>())
                                    : std::nullopt;
                if (!id || !r[1].is_number_integer() || !r[2].is_number_integer() ||
                    !r[3].is_number_integer()) {
                    whole = false;
                    break;
                }
                // The flags were written as numbers, so they are compared with 1.
                f.stock.rows.push_back({*id, r[1].get<std::int64_t>(), r[2].get<Yen>(),
                                        r[3].get<Yen>(), r[4] == 1, r[5] == 1});
            }
            if (whole) filed.years.push_back(std::move(f));
        }
    // Days are compared as text, earliest first. Entries with the same day come in no set order.
    const auto byThrough = [](const auto& a, const auto& b) { return a.through < b.through; };
    std::sort(filed.costs.begin(), filed.costs.end(), byThrough);
    std::sort(filed.years.begin(), filed.years.end(),
              [](const auto& a, const auto& b) { return a.end < b.end; });
    return filed;
}

// The counterpart of filedBooks. Only the unit costs are reordered; periods, years and stock rows
// keep the order they are given in.
std::string filedBooksText(const domain::FiledBooks& filed) {
    Json costs = Json::array();
    for (const domain::FiledCosts& period : filed.costs) {
        // In id order, so that the same filing writes the same text on every device.
        std::map<RecordId, Yen> sorted(period.unitCosts.begin(), period.unitCosts.end());
        Json units = Json::object();
        for (const auto& [id, cost] : sorted) units[std::to_string(id)] = cost;
        costs.push_back(Json::object({{"through", period.through}, {"units", std::move(units)}}));
    }
    Json years = Json::array();
    for (const domain::FiledYear& y : filed.years)
        years.push_back(Json::object({{"start", y.start},
                                      {"end", y.end},
                                      {"method", y.method},
                                      {"stock", stockText(y.stock)}}));
    return Json::object({{"costs", std::move(costs)}, {"years", std::move(years)}}).dump();
}

// Writes the day and the filed figures in one transaction, so that neither is stored without the
// other. With nothing filed the text is empty, which also replaces figures from an earlier call.
void setClosingDay(Db& db, const std::string& day, const domain::FiledBooks& filed) {
    const std::string text = filed.empty() ? std::string() : filedBooksText(filed);
    db.writeTransaction([&] {
        setSharedSetting(db, BOOKS_CLOSED_KEY, day);
        setSharedSetting(db, std::string(domain::FILED_BOOKS_KEY), text);
    });
}

namespace {

// The names the categories were seeded with, by id: a renamed system category keeps the line
// its first name stands for.
constexpr std::string_view SEEDED_NAMES[] = {
    "商品仕入", "製造", "印刷",    "刺繍",     "タグ",     "梱包材",       "送料",
    "広告",     "SNS",  "Shopify", "ドメイン", "サーバー", "ソフトウェア", "撮影",
    "カメラ",   "機材", "交通費",  "外注費",   "その他"};

}  // namespace

// Gives the line by the category's present name, in layers: defaults of renamed system categories
// first, then the stored choices over them.
std::map<std::string, std::string> statementLineChoices(
    const SharedSettings& settings, const std::vector<ExpenseCategory>& categories) {
    std::map<std::string, std::string> choices;
    std::map<std::string, const ExpenseCategory*> byId;
    // Keyed by the id as text, to match the JSON keys directly. The pointers refer into
    // `categories` and serve only within this call.
    for (const ExpenseCategory& c : categories) byId[std::to_string(c.id)] = &c;
    // A system category renamed keeps its default line under its new name.
    for (const ExpenseCategory& c : categories)
        if (c.isSystem && c.id >= 1 && c.id <= RecordId(std::size(SEEDED_NAMES)) &&
            c.name != SEEDED_NAMES[c.id - 1])
            if (const auto line = domain::statementLineOf(std::string(SEEDED_NAMES[c.id - 1]), {}))
                choices[c.name] = *line;
    const auto found = settings.find(STATEMENT_LINES_KEY);
    if (found == settings.end()) return choices;
    const Json parsed = Json::parse(found->second, nullptr, false);
    if (!parsed.is_object()) return choices;
    // Kept by category id, so that a rename moves nothing; a name (as kept before) still reads.
    for (const auto& [key, line] : parsed.items()) {
        if (!line.is_string()) continue;
        // A known id sets the line even if one is there already. A key that is no id is taken as a
        // name and only fills a gap, so the id wins in whichever order the two come. An id with no
        // category in the list is dropped, not mistaken for a name.
        const auto category = byId.find(key);
        if (category != byId.end())
            choices[category->second->name] = line.get<std::string>();
        else if (!idOf(key))
            choices.emplace(key, line.get<std::string>());
    }
    return choices;
}

// Turns names back into ids for storing: a choice for a category named "A" with id 12 is kept
// under "12". A name that no category has stays as it is, and statementLineChoices reads it as a
// name.
std::string statementLineChoicesText(const std::map<std::string, std::string>& choices,
                                     const std::vector<ExpenseCategory>& categories) {
    Json object = Json::object();
    for (const auto& [category, line] : choices) {
        const auto known =
            std::find_if(categories.begin(), categories.end(),
                         [&](const ExpenseCategory& c) { return c.name == category; });
        object[known != categories.end() ? std::to_string(known->id) : category] = line;
    }
    return object.dump();
}

namespace {

// The plain text fields of the journal accounts by their key in the setting.
using AccountField = std::string domain::JournalAccounts::*;
// Reading and writing both loop over this table, so a new text field needs one row here. The keys
// are the stored format: changing one sends saved values back to the default.
const std::pair<const char*, AccountField> ACCOUNT_FIELDS[] = {
    {"sales", &domain::JournalAccounts::sales},
    {"shipping", &domain::JournalAccounts::shipping},
    {"discount", &domain::JournalAccounts::discount},
    {"fee", &domain::JournalAccounts::fee},
    {"purchases", &domain::JournalAccounts::purchases},
    {"payable", &domain::JournalAccounts::payable},
    {"inventory", &domain::JournalAccounts::inventory},
    {"opening_stock", &domain::JournalAccounts::openingStock},
    {"closing_stock", &domain::JournalAccounts::closingStock},
    {"household_use", &domain::JournalAccounts::householdUse},
    {"receivable", &domain::JournalAccounts::receivable},
    {"paid_default", &domain::JournalAccounts::paidDefault},
    {"draw", &domain::JournalAccounts::draw},
    {"repay", &domain::JournalAccounts::repay},
    {"tax_category", &domain::JournalAccounts::taxCategory}};
using AccountMap = std::map<std::string, std::string> domain::JournalAccounts::*;
const std::pair<const char*, AccountMap> ACCOUNT_MAPS[] = {
    {"received", &domain::JournalAccounts::received},
    {"paid", &domain::JournalAccounts::paid},
    {"categories", &domain::JournalAccounts::categories},
    {"freee_wallets", &domain::JournalAccounts::freeeWallets}};

}  // namespace

// Starts from the built-in accounts and lays the stored ones over them. A value of the wrong type
// counts as missing.
domain::JournalAccounts journalAccounts(const SharedSettings& settings) {
    domain::JournalAccounts accounts;
    const auto found = settings.find(JOURNAL_ACCOUNTS_KEY);
    if (found == settings.end()) return accounts;
    const Json parsed = Json::parse(found->second, nullptr, false);
    if (!parsed.is_object()) return accounts;
    for (const auto& [key, field] : ACCOUNT_FIELDS) {
        const auto value = parsed.find(key);
        // An empty account would write lines the importers refuse: the default stays.
        if (value != parsed.end() && value->is_string() &&
            !value->get_ref<const std::string&>().empty())
            accounts.*field = value->get<std::string>();
    }
    for (const auto& [key, map] : ACCOUNT_MAPS) {
        const auto value = parsed.find(key);
        if (value == parsed.end() || !value->is_object()) continue;
        // Entries are merged, not swapped in as a whole: a stored name replaces or adds one
        // account, and standard names it does not mention remain.
        for (const auto& [name, account] : value->items())
            if (account.is_string() && !account.get_ref<const std::string&>().empty())
                (accounts.*map)[name] = account.get<std::string>();
    }
    return accounts;
}

// Stores only what differs from the defaults, so a default changed later still reaches everyone
// who had not chosen otherwise.
std::string journalAccountsText(const domain::JournalAccounts& accounts) {
    const domain::JournalAccounts defaults;
    Json object = Json::object();
    for (const auto& [key, field] : ACCOUNT_FIELDS)
        if (accounts.*field != defaults.*field) object[key] = accounts.*field;
    for (const auto& [key, map] : ACCOUNT_MAPS) {
        Json chosen = Json::object();
        for (const auto& [name, account] : accounts.*map) {
            const auto standard = (defaults.*map).find(name);
            // Kept when the name is not standard or its account was changed. A standard name
            // missing from `accounts` leaves no trace and is back on the next read.
            if (standard == (defaults.*map).end() || standard->second != account)
                chosen[name] = account;
        }
        // Empty groups are left out, so untouched accounts give "{}", which journalAccounts reads
        // as all defaults.
        if (!chosen.empty()) object[key] = chosen;
    }
    return object.dump();
}

}  // namespace korvela::db
