#pragma once
// Runs an independent reference tool (PROJ, GeographicLib, GNU units) with
// text on its standard input and gives back its standard output, so that
// tests compare the program with numbers it did not compute itself.
#include "support/TestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace ovtest {

inline bool toolAvailable(const QString &program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

// Empty on failure; `ok` tells a failed run from an empty answer. The tool
// runs under C.UTF-8, so that its numbers, times and words read the same
// whatever the locale the test was started in.
inline QString runTool(const QString &program, const QStringList &args, const QString &input = {}, bool *ok = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    putLocale(env, "C.UTF-8");
    p.setProcessEnvironment(env);
    p.start(program, args);
    bool good = p.waitForStarted(kHangMs);
    if (good) {
        p.write(input.toUtf8());
        p.closeWriteChannel();
        good = p.waitForFinished(kHangMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    if (ok)
        *ok = good;
    return good ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
}

// Each output line split on white space.
inline QList<QStringList> toolLines(const QString &output)
{
    QList<QStringList> rows;
    for (const QString &line : output.split('\n', Qt::SkipEmptyParts))
        rows.append(line.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts));
    return rows;
}

} // namespace ovtest

#define OVTEST_REQUIRE_TOOL(program)                                                                                   \
    do {                                                                                                               \
        if (!ovtest::toolAvailable(program))                                                                           \
            QSKIP(qPrintable(QStringLiteral("%1 is not installed (see scripts/packages.txt)").arg(program)));          \
    } while (0)
