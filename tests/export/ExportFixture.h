/*
 * Helpers through which the export tests reach beyond the process: they run command-line tools,
 * write and read files, and compare text with stored golden files. A failing tool or an unwritable
 * file is recorded as a test failure, yet the call returns and the caller runs on.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

#include "Periods.h"
#include "Records.h"

namespace korvela::testing {

// Runs a program and returns its standard output; a failure fails the test.
inline std::string runTool(const QString& program, const QStringList& arguments,
                           int timeoutMs = 120000) {
    QProcess process;
    process.start(program, arguments);
    // A program that cannot be started ends up here too, because waitForFinished returns false
    // when no process is running.
    if (!process.waitForFinished(timeoutMs)) {
        ADD_FAILURE() << program.toStdString() << " did not finish";
        return {};
    }
    const QByteArray errors = process.readAllStandardError();
    if (process.exitCode() != 0)
        ADD_FAILURE() << program.toStdString() << " failed: " << errors.toStdString();
    return process.readAllStandardOutput().toStdString();
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

inline std::string readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

// Compares `actual` with the golden file of that name; KORVELA_UPDATE_GOLDEN=1 rewrites it.
inline void expectGolden(const std::string& name, const std::string& actual) {
    const QString path = QStringLiteral(KORVELA_GOLDEN_DIR "/") + QString::fromStdString(name);
    if (qEnvironmentVariableIntValue("KORVELA_UPDATE_GOLDEN") == 1) {
        writeFile(path, QByteArray::fromStdString(actual));
        return;
    }
    // A golden file that cannot be opened reads as empty, so any non-empty text fails against it.
    EXPECT_EQ(actual, readText(path)) << "golden file " << name;
}

}  // namespace korvela::testing
