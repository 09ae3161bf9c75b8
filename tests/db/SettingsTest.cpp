/*
 * Runs the settings store against a test database and checks what comes back after reads, patches
 * and rows written around it. A save merges the patch into the stored values and writes the whole
 * set again under one time, without touching the outbox, while shared settings queue an outbox
 * entry at each write. The tests on statement line choices need no database: they turn a map of
 * category names and lines into JSON text and back, with category ids as keys where a name is
 * known.
 */
#include <cmath>

#include <gmock/gmock.h>

#include "RepoFixture.h"

using namespace korvela;
using namespace korvela::db;
using korvela::testing::errorOf;
using korvela::testing::RepoTest;

using SettingsRepository = RepoTest;

TEST_F(SettingsRepository, EmptyTableReadsAsTheDefaults) {
    const Settings s = getSettings(db);
    EXPECT_EQ(s.companyName, "KORVELA");
    EXPECT_EQ(s.currency, "JPY");
    EXPECT_EQ(s.fiscalStartMonth, 1);
    EXPECT_EQ(s.logoPath, "");
    EXPECT_EQ(s.themeMode, "system");
    EXPECT_EQ(s.backupSchedule, "none");
    EXPECT_EQ(s.backupRetention, 30);
    EXPECT_FALSE(s.setupComplete);
}

TEST_F(SettingsRepository, SaveWritesAllEightKeysWithOneTimestamp) {
    SettingsPatch first;
    first.companyName = "KORVELA STORE";
    first.fiscalStartMonth = 4;
    first.setupComplete = true;
    saveSettings(db, first);

    // The clock moves on five seconds between the saves. The loop below expects the later time on
    // all eight rows, so keys that the theme patch leaves alone have to be written again too.
    tick(5000);
    SettingsPatch theme;
    theme.themeMode = "dark";
    const Settings saved = saveSettings(db, theme);
    EXPECT_EQ(saved.companyName, "KORVELA STORE");
    EXPECT_EQ(saved.themeMode, "dark");

    const Json stored = rows("SELECT key, value, updated_at FROM settings ORDER BY key");
    ASSERT_EQ(stored.size(), 8u);
    std::map<std::string, std::string> values;
    for (const Json& row : stored) {
        values[row["key"]] = row["value"];
        EXPECT_EQ(row["updated_at"], "2026-12-14T00:00:05.000Z") << row["key"];
    }
    EXPECT_EQ(values["fiscalStartMonth"], "4");
    EXPECT_EQ(values["backupRetention"], "30");
    EXPECT_EQ(values["setupComplete"], "true");
    EXPECT_EQ(values["themeMode"], "dark");

    const Settings read = getSettings(db);
    EXPECT_EQ(read.fiscalStartMonth, 4);
    EXPECT_TRUE(read.setupComplete);
    EXPECT_TRUE(outbox().empty());  // device-local: never synced
}

TEST_F(SettingsRepository, ReadingDoesNotValidate) {
    db.exec(
        "INSERT INTO settings (key, value) VALUES ('fiscalStartMonth', '四月'), "
        "('backupRetention', ' 7 '),"
        " ('setupComplete', '1'), ('somethingElse', 'x')");
    // The rows went in by SQL, so no save has shaped them: 四月 is no number and reads as NaN, the
    // spaces around 7 are ignored, and only a text such as "true" sets the flag, not "1". The
    // unknown key does not disturb the read.
    const Settings s = getSettings(db);
    EXPECT_TRUE(std::isnan(s.fiscalStartMonth));
    EXPECT_EQ(s.backupRetention, 7);
    EXPECT_FALSE(s.setupComplete);

    SettingsPatch extra;
    extra.extra["lastExportDir"] = "/tmp";
    saveSettings(db, extra);
    // Saving writes back what was read, so the month that could not be parsed is now stored as the
    // text NaN, not as 四月 and not as the default 1.
    EXPECT_EQ(rows("SELECT value FROM settings WHERE key = 'fiscalStartMonth'")[0]["value"], "NaN");
    EXPECT_EQ(rows("SELECT value FROM settings WHERE key = 'lastExportDir'")[0]["value"], "/tmp");
}

TEST_F(SettingsRepository, SharedSettingsKeepOneRowAndQueueEveryWrite) {
    setSharedSetting(db, "draw_plan_monthly", "300000");
    tick();
    setSharedSetting(db, "draw_plan_monthly", "350000");
    // The second write replaces the value in the same row, yet the outbox holds one entry per
    // write, not one per key.
    EXPECT_EQ(listSharedSettings(db), (SharedSettings{{"draw_plan_monthly", "350000"}}));
    EXPECT_THAT(outbox(),
                ::testing::ElementsAre("upsert shared_settings", "upsert shared_settings"));
}

// The statement lines arrive from other devices and restores as text: what is no JSON object
// of texts reads as no choice, and a choice round-trips.
TEST(StatementLineChoices, TextThatIsNoObjectOfTextsReadsAsNoChoice) {
    const auto read = [](std::string text) {
        return statementLineChoices({{STATEMENT_LINES_KEY, std::move(text)}}, {});
    };
    for (const char* bad : {"", "{", "[\"地代家賃\"]", "\"雑費\"", "null", "{\"a\":"})
        EXPECT_TRUE(read(bad).empty()) << bad;
    // Pairs are judged one by one: the number and the null drop out without costing the valid pair
    // its place.
    EXPECT_EQ(read(R"({"イベント出店料":"地代家賃","広告":7,"x":null})"),
              (std::map<std::string, std::string>{{"イベント出店料", "地代家賃"}}));
    const std::map<std::string, std::string> chosen{{"梱包材", "消耗品費"}, {"送料", "雑費"}};
    EXPECT_EQ(read(statementLineChoicesText(chosen, {})), chosen);
    EXPECT_TRUE(statementLineChoices({}, {}).empty());
}

// A choice is kept by the category's id, so a rename carries it; a system category renamed
// keeps the line of the name it was seeded with; a choice kept by name before still reads.
TEST(StatementLineChoices, ARenamedCategoryKeepsItsLine) {
    std::vector<ExpenseCategory> categories = {{2, "製造", CategoryKind::Variable, true},
                                               {30, "出店料", CategoryKind::Fixed, false}};
    // 出店料 is found in the categories and is stored under its id 30. 旧カテゴリー matches none of them,
    // so its name stays the key.
    const std::string text =
        statementLineChoicesText({{"出店料", "地代家賃"}, {"旧カテゴリー", "修繕費"}}, categories);
    EXPECT_EQ(Json::parse(text), Json::parse(R"({"30":"地代家賃","旧カテゴリー":"修繕費"})"));
    categories[0].name = "工場";
    categories[1].name = "イベント出店料";
    // 工場 has no choice in the text; its line comes from the category list alone.
    EXPECT_EQ(
        statementLineChoices({{STATEMENT_LINES_KEY, text}}, categories),
        (std::map<std::string, std::string>{
            {"イベント出店料", "地代家賃"}, {"工場", "外注工賃"}, {"旧カテゴリー", "修繕費"}}));
    // A deleted category's choice is no one's.
    EXPECT_EQ(statementLineChoices({{STATEMENT_LINES_KEY, R"({"99":"修繕費"})"}}, categories),
              (std::map<std::string, std::string>{{"工場", "外注工賃"}}));
}
