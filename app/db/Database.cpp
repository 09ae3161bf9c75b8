/*
 * Gives the application its database connection, its write path and its ids and timestamps. Db
 * loads one shared handle on first use and passes reads, writes and transactions to it; the handle
 * turns them into calls on the host's bridge. Texts written through exec and execInTransaction
 * lose their control characters on the way, while the parameters of reads pass unchanged. The free
 * functions below make record ids that increase within a millisecond and convert between instants
 * and their text form.
 */
#include "Database.h"

#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <random>
#include <stdexcept>

#include "Coerce.h"
#include "CommandBridge.h"
#include "Dates.h"
#include "FileModule.h"
#include "Schema.h"

namespace korvela::db {

Json DbHandle::select(const std::string& sql, const Json& params) const {
    return m_database.select(sql, params);
}

host::ExecuteResult DbHandle::execute(const std::string& sql, const Json& params) const {
    return m_database.execute(sql, params);
}

void DbHandle::backupTo(const std::string& path) const {
    m_bridge.invoke("plugin:sql|backup", {{"db", m_database.path()}, {"path", path}});
}

Json DbHandle::restoreFrom(const std::string& source, const std::string& keep,
                           const std::vector<std::string>& tables,
                           const std::vector<std::string>& judged, const Json& probes) const {
    return m_bridge.invoke("plugin:sql|restore", {{"db", m_database.path()},
                                                  {"path", source},
                                                  {"keep", keep},
                                                  {"tables", tables},
                                                  {"judged", judged},
                                                  {"probes", probes}});
}

void DbHandle::close() const {
    m_database.close(m_database.path());
}

void DbHandle::runTransaction(const std::vector<SqlStatement>& statements) const {
    Json wire = Json::array();
    // Each statement travels as a pair of SQL and values; null parameters become an empty list, so
    // the second element is there even for a statement without placeholders.
    for (const SqlStatement& s : statements)
        wire.push_back(Json::array({s.sql, s.params.is_null() ? Json::array() : s.params}));
    m_bridge.invoke("run_transaction", {{"db", DB_URL}, {"statements", std::move(wire)}});
}

void DbHandle::inTransaction(bool write, const std::function<void()>& work) const {
    m_bridge.inTransaction(m_database.path(), write, work);
}

void DbHandle::read(const std::string& sql, const Json& params,
                    const std::function<void(host::RowCursor&)>& read) const {
    m_bridge.read(m_database.path(), sql, params, read);
}

Db::Db(host::CommandBridge& bridge, const domain::Clock& clock)
    : m_bridge(bridge), m_clock(clock) {}

// The first caller finds no valid slot, puts a future there and becomes the loader. Callers
// arriving meanwhile copy the same future and wait on it, so the database is loaded once.
std::shared_ptr<const DbHandle> Db::getDb() {
    std::shared_future<std::shared_ptr<const DbHandle>> slot;
    std::optional<std::promise<std::shared_ptr<const DbHandle>>> loader;
    {
        std::lock_guard lock(m_mutex);
        if (!m_slot.valid()) {
            loader.emplace();
            m_slot = loader->get_future().share();
        }
        slot = m_slot;
    }
    // Loading happens after the lock is released: other callers wait on the future, not on the
    // mutex, and resetDbConnection is not held up by a slow load.
    if (loader) {
        try {
            host::SqlDatabase database(m_bridge);
            database.load(DB_URL);
            loader->set_value(std::make_shared<const DbHandle>(m_bridge, std::move(database)));
        } catch (...) {
            // The failure goes into the future, so this caller, those waiting and later ones all
            // get the same exception from slot.get() until the slot is reset. Without it the
            // waiters would see a broken promise instead of the reason.
            loader->set_exception(std::current_exception());
        }
    }
    return slot.get();
}

Json Db::select(const std::string& sql, const Json& params) {
    return getDb()->select(sql, params);
}

namespace {

// Takes an unsigned char because the bytes of Japanese text are 0x80 and above; as negative chars
// they would pass for being below 0x20 and be stripped.
bool isControl(unsigned char c) {
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
}

// Texts are stored without NUL and other control characters (tabs and line breaks stay):
// a NUL cut workbook cells short, and a form, an import, a restore and a pulled change all
// write through here.
Json storedParams(const Json& params) {
    // Looks at the values of the list itself, not at texts nested in them.
    const auto dirty = [](const Json& v) {
        if (!v.is_string()) return false;
        const std::string& s = v.get_ref<const std::string&>();
        return std::any_of(s.begin(), s.end(),
                           [](char c) { return isControl(static_cast<unsigned char>(c)); });
    };
    if (!params.is_array() || std::none_of(params.begin(), params.end(), dirty)) return params;
    Json clean = params;
    for (Json& v : clean) {
        if (!dirty(v)) continue;
        std::string& s = v.get_ref<std::string&>();
        std::erase_if(s, [](char c) { return isControl(static_cast<unsigned char>(c)); });
    }
    return clean;
}

}  // namespace

host::ExecuteResult Db::exec(const std::string& sql, const Json& params) {
    return getDb()->execute(sql, storedParams(params));
}

void Db::backupTo(const std::string& path) {
    getDb()->backupTo(path);
}

void Db::read(const std::string& sql, const Json& params,
              const std::function<void(host::RowCursor&)>& read) {
    getDb()->read(sql, params, read);
}

// Cleans a copy of the statements, so a list is stored by the same rule as a single exec and the
// caller's list stays as it was.
void Db::execInTransaction(const std::vector<SqlStatement>& statements) {
    std::vector<SqlStatement> clean = statements;
    for (SqlStatement& s : clean) s.params = storedParams(s.params);
    getDb()->runTransaction(clean);
}

// Forgets the slot so that the next getDb loads again. Handles already given out stay alive with
// their holders, and nothing is closed here.
void Db::resetDbConnection() {
    std::lock_guard lock(m_mutex);
    m_slot = {};
}

std::string Db::getAppDataDir() const {
    return host::FileModule(m_bridge).resolveConfigDir();
}

std::string Db::getDbFilePath() const {
    host::FileModule files(m_bridge);
    return files.joinPath({files.resolveConfigDir(), DB_FILE_NAME});
}

std::string Db::nowIso() const {
    return db::nowIso(m_clock);
}

RecordId Db::newRecordId() const {
    return db::newRecordId(m_clock);
}

RecordId newRecordId(const domain::Clock& clock) {
    // Within one process, ids made in the same millisecond increase: the lines of one order
    // read back in the order entered. The random part is drawn a little above the last one
    // of that millisecond (which keeps room for many ids); when none is left above it, the
    // next millisecond is used. Across devices the parts stay random.
    constexpr std::int64_t STEP = 16;
    static std::mutex mutex;
    static std::int64_t lastClockMs = -1;  // the clock at the last call
    static std::int64_t lastMs = -1;       // the millisecond of the last id (may be ahead)
    static std::int64_t lastPart = -1;
    static std::mt19937_64 random{std::random_device{}()};

    // A clock set before the id epoch counts as 0, so the millisecond part is never negative.
    const std::int64_t clockMs =
        std::max<std::int64_t>(0, clock.now().time_since_epoch().count() - RECORD_ID_EPOCH_MS);
    std::lock_guard lock(mutex);
    // Same millisecond, or one that ids running ahead have already used: continue above.
    const bool carryOn = clockMs == lastClockMs || (clockMs > lastClockMs && clockMs <= lastMs);
    lastClockMs = clockMs;
    std::int64_t elapsed = clockMs;
    std::int64_t part = 0;
    if (carryOn) {
        // Continues from the millisecond of the last id, which may be ahead of the clock, not from
        // the clock itself.
        elapsed = lastMs;
        // After part 4095 none is left: the id moves to the next millisecond with a part from 0 to
        // 15. It still sorts later, since one millisecond is worth 4096.
        if (lastPart + 1 >= RECORD_ID_MULTIPLIER) {
            ++elapsed;
            part = std::uniform_int_distribution<std::int64_t>(0, STEP - 1)(random);
        } else {
            // After part 100 the next is drawn from 101 to 116; after 4090 the top is capped,
            // leaving 4091 to 4095.
            const std::int64_t top = std::min(RECORD_ID_MULTIPLIER - 1, lastPart + STEP);
            part = std::uniform_int_distribution<std::int64_t>(lastPart + 1, top)(random);
        }
    } else {
        // A fresh millisecond, or a clock that was set back, draws from the whole range 0 to 4095.
        part = std::uniform_int_distribution<std::int64_t>(0, RECORD_ID_MULTIPLIER - 1)(random);
    }
    lastMs = elapsed;
    lastPart = part;
    // The millisecond takes the high digits and the part the low ones: 1000 ms and part 5 give
    // 4096005. As the part stays below 4096, two pairs never give the same id.
    return elapsed * RECORD_ID_MULTIPLIER + part;
}

std::string isoTimestamp(domain::TimePoint at) {
    using namespace std::chrono;
    // Rounds down, not towards zero, so the time of day is not negative before 1970 either: one
    // millisecond before the epoch is 1969-12-31 at 23:59:59.999.
    const auto day = floor<days>(at);
    const year_month_day ymd{day};
    const hh_mm_ss<milliseconds> time{at - day};
    char buf[32];
    std::snprintf(
        buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
        static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
        static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return buf;
}

std::string nowIso(const domain::Clock& clock) {
    return isoTimestamp(clock.now());
}

// Trims the text, brings the blank-separated form to the "T" form, then moves the parsed fields to
// UTC by their zone or by the clock's offset. A number is read through its text form.
std::int64_t parseTimestampMs(const Json& value, const domain::Clock& clock) {
    std::string text;
    if (value.is_string()) {
        text = value.get<std::string>();
    } else if (value.is_number()) {
        text = numberText(value.get<double>());
    } else {
        return 0;
    }
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return 0;
    text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    if (const auto blank = text.find(' '); blank != std::string::npos) text[blank] = 'T';

    const auto parsed = domain::parseDateTimeText(text);
    if (!parsed) return 0;
    domain::TimePoint instant = parsed->fields;
    if (parsed->zone) {
        // Fields are local to their zone, so its offset is taken off: 14:00 at +09:00 is 05:00
        // UTC.
        instant -= *parsed->zone;
    } else if (parsed->hasTime && !parsed->hasSeconds) {
        // A time without seconds and without a zone is local time; a date alone and a
        // zone-less time with seconds are UTC.
        instant -= clock.utcOffset(instant);
    }
    return instant.time_since_epoch().count();
}

std::string newUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
}

}  // namespace korvela::db
