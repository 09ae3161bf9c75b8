/*
 * Calls the command bridge by raw command name with JSON arguments and compares the error text for
 * three kinds of refusal: a name that is not known, a name that is registered but not permitted,
 * and arguments of the wrong shape.
 */
#include <QDir>
#include <QFile>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "HostError.h"
#include "TestHost.h"

using korvela::Json;
using korvela::host::HostError;
using korvela::testing::TestHost;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using korvela::testing::errorOf;

namespace {}  // namespace

TEST(CommandBridge, RefusesUnknownCommands) {
    TestHost t;
    EXPECT_EQ(errorOf([&] {
                  t.bridge().invoke("plugin:shell|execute", {{"program", "sh"}});
              }),
              "command plugin:shell|execute not found");
    EXPECT_EQ(errorOf([&] { t.bridge().invoke("drop_everything"); }),
              "command drop_everything not found");
}

TEST(CommandBridge, RefusesCommandsOutsideThePermissionSet) {
    TestHost t;
    const std::string target = t.configPath(QStringLiteral("note.txt"));
    // Shows that the name is known, so the refusal below can be blamed on permissions and not on a
    // missing command.
    ASSERT_TRUE(t.bridge().isRegistered("plugin:fs|write_text_file"));
    EXPECT_EQ(errorOf([&] {
                  t.bridge().invoke("plugin:fs|write_text_file", {{"path", target}, {"data", "x"}});
              }),
              "command plugin:fs|write_text_file not allowed");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(target)));
}

TEST(CommandBridge, ArgumentErrorsNameTheArgumentAndCommand) {
    TestHost t;
    EXPECT_THAT(errorOf([&] {
                    t.bridge().invoke("plugin:sql|load", {{"db", 42}});
                }),
                StartsWith("invalid args `db` for command `plugin:sql|load`"));
    // With an array in place of the object of named arguments there is no single argument to
    // blame, so the error says `args`.
    EXPECT_THAT(errorOf([&] { t.bridge().invoke("plugin:sql|load", Json::array()); }),
                StartsWith("invalid args `args` for command `plugin:sql|load`"));
    EXPECT_THAT(errorOf([&] { t.bridge().invoke("plugin:fs|stat", Json::object()); }),
                HasSubstr("`path`"));
}
