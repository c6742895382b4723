#pragma once
// A test program that runs a piece of the program again in a process of its
// own, with faults put into it: its own calls into the C library (rename,
// fopen...) interposed by definitions in the test file, told what to do by
// the environment. Header only: such a test is a program of its own.
#include "support/TestSupport.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <cstdio>

#include <dlfcn.h>

namespace ovtest {

// The C library's own `name`, behind a definition of the test's.
template <class F>
F *nextSymbol(const char *name)
{
    return reinterpret_cast<F *>(dlsym(RTLD_NEXT, name));
}

// Once `*paused` is false and the environment names `variable`: "staged" on
// stdout, then a wait for a line on stdin (ChildRun::waitFor, then a write
// to the process, lets it go on).
inline void pauseOnce(bool *paused, const char *variable)
{
    if (*paused || !qEnvironmentVariableIsSet(variable))
        return;
    *paused = true;
    std::puts("staged");
    std::fflush(stdout);
    char line[16];
    (void)std::fgets(line, sizeof line, stdin);
}

// This test program run again with `arguments`, and `environment`
// ("NAME=value") besides the test's own and the program's log switched on.
struct ChildRun
{
    QProcess process;
    QByteArray out, err;

    ChildRun(const QStringList &arguments, const QStringList &environment)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_LOGGING_RULES", "ov.*=true");
        for (const QString &kv : environment)
            env.insert(kv.section('=', 0, 0), kv.section('=', 1));
        process.setProcessEnvironment(env);
        process.start(QCoreApplication::applicationFilePath(), arguments);
    }
    ~ChildRun()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    ChildRun(const ChildRun &) = delete;
    ChildRun &operator=(const ChildRun &) = delete;

    void read()
    {
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
    }
    // Waits until `text` is in `channel` (out or err), or the process ended.
    bool waitFor(const QByteArray &channel, const QByteArray &text)
    {
        read();
        while (!channel.contains(text) && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(100);
            read();
        }
        return channel.contains(text);
    }
    // Waits for the end (the process may be gone already); its log goes to
    // the test's.
    bool finish()
    {
        const bool ended = process.state() == QProcess::NotRunning || process.waitForFinished(kHangMs);
        read();
        if (!err.isEmpty())
            qInfo("%s", err.constData());
        return ended;
    }
};

} // namespace ovtest
