/*
 * Gives each test its own database and a hand-driven clock, plus short helpers that read stored
 * rows, row counts and the queued sync changes past the repository functions.
 */
#pragma once

#include <gtest/gtest.h>

#include "Database.h"
#include "HostError.h"
#include "Repositories.h"
#include "TestHost.h"

namespace korvela::testing {

// A migrated database on a temporary folder with a clock that moves only when told.
class RepoTest : public ::testing::Test {
protected:
    // 2026-12-14T00:00:00.000Z
    static constexpr std::int64_t START_MS = 1797206400000;

    void tick(std::int64_t ms = 1) { clock.advance(std::chrono::milliseconds{ms}); }

    Json rows(const std::string& sql, const Json& params = Json::array()) {
        return db.select(sql, params);
    }
    std::int64_t count(const std::string& table) {
        return rows("SELECT COUNT(*) AS n FROM " + table)[0]["n"].get<std::int64_t>();
    }
    // Id order is the order of queueing, so tests can assert the exact sequence of writes.
    std::vector<std::string> outbox() {
        std::vector<std::string> lines;
        for (const Json& row : rows("SELECT op, entity_table FROM sync_outbox ORDER BY id"))
            lines.push_back(row["op"].get<std::string>() + " " +
                            row["entity_table"].get<std::string>());
        return lines;
    }

    // Members are built in this order: `db` takes the bridge and the clock, so both must come
    // before it.
    TestHost t;
    domain::FixedClock clock{domain::TimePoint{std::chrono::milliseconds{START_MS}}};
    db::Db db{t.bridge(), clock};
};

}  // namespace korvela::testing
