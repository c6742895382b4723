/*
 * Gives each test process its own folders and locale, and runs helper programs so that they can be
 * ended as a whole. A program started through inOwnProcessGroup records its group number in a
 * QProcess property. processGroupOf reads that property, livingInProcessGroup scans /proc for it,
 * and endProcessGroup kills the group and clears it. runFormats runs the Python reader of the
 * program's files and returns its JSON. failingStream builds a C stream whose reads fail after a
 * given content.
 */
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace ovtest {

QString isolateUserFolders()
{
    // Static, so the folder lives until the process exits and every call returns the same base.
    static QTemporaryDir root;
    const QString base = root.path();
    for (const char *sub : {"home", "data", "cache", "config", "runtime", "tmp"})
        QDir().mkpath(base + "/" + sub);
    // Owner-only access, the mode the XDG base directory rules require of a runtime directory.
    QFile::setPermissions(base + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", (base + "/home").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (base + "/data").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (base + "/cache").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (base + "/config").toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (base + "/runtime").toLocal8Bit());
    qputenv("XDG_DOCUMENTS_DIR", (base + "/home/Documents").toLocal8Bit());
    qunsetenv("TEMP");
    return base;
}

bool drainPostedEvents()
{
    bool ran = false;
    QObject marker;
    // The queued call lands behind every event already posted, so its running proves those were
    // handled.
    QMetaObject::invokeMethod(&marker, [&ran] { ran = true; }, Qt::QueuedConnection);
    const bool drained = QTest::qWaitFor([&ran] { return ran; }, kHangMs);
    // Deferred deletions are sent explicitly here, so objects given to deleteLater() are destroyed
    // before returning.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return drained;
}

QString sourceDir() { return qEnvironmentVariable("ORVANTA_SOURCE_DIR"); }
QString sharedDir() { return qEnvironmentVariable("ORVANTA_SHARED_DIR"); }
QString programBinary() { return qEnvironmentVariable("ORVANTA_BINARY"); }

QString python()
{
    // Checked once; later calls reuse the stored path.
    static const QString path = QFile::exists("/usr/bin/python3") ? QString("/usr/bin/python3") : QString("python3");
    return path;
}

namespace {

// Where the tests' own locales are; the C library looks there (and only
// there) while LOCPATH names the folder.
QByteArray testLocales() { return qgetenv("ORVANTA_TEST_LOCALES"); }

} // namespace

bool setLocale(const char *name)
{
    // "C" and "C.UTF-8" are built into the C library, whatever LOCPATH says.
    if (!testLocales().isEmpty())
        qputenv("LOCPATH", testLocales());
    // setlocale returns null when the locale cannot be found or loaded.
    return std::setlocale(LC_ALL, name) != nullptr;
}

void putLocale(QProcessEnvironment &environment, const char *name)
{
    if (!testLocales().isEmpty())
        environment.insert("LOCPATH", QString::fromLocal8Bit(testLocales()));
    environment.insert("LANG", name);
    environment.insert("LC_ALL", name);
}

void inOwnProcessGroup(QProcess &process)
{
    // Taken in the parent before the fork, so the child compares its parent against the test's own
    // pid.
    const pid_t test = ::getpid();
    // Runs in the child between fork and exec: system calls only.
    process.setChildProcessModifier([test] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The test may have died before the signal was asked for.
        if (::getppid() != test)
            ::_exit(127);
    });
    // The group keeps the leader's number while any of it lives, also once
    // the leader itself has ended.
    QObject::connect(&process, &QProcess::started, &process,
                     [&process] { process.setProperty("ovtestGroup", process.processId()); });
}

qint64 processGroupOf(const QProcess &process) { return process.property("ovtestGroup").toLongLong(); }

QList<qint64> livingInProcessGroup(qint64 group)
{
    QList<qint64> out;
    const QStringList pids = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        bool number = false;
        const qint64 id = pid.toLongLong(&number);
        QFile stat("/proc/" + pid + "/stat");
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid pgrp ...": the name may hold spaces.
        const QByteArray text = stat.readAll();
        // The text after the last ')' and its following space starts at the state field, so a name
        // holding ')' or spaces cannot shift fields: "42 (a b) S 1 40 ..." gives "S", "1", "40",
        // where fields[2] is the group.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // Zombie (Z) and dead (X) entries are not counted as living.
        if (fields.size() > 2 && fields[0] != "Z" && fields[0] != "X" && fields[2].toLongLong() == group)
            out.append(id);
    }
    return out;
}

void endProcessGroup(QProcess &process)
{
    const pid_t group = pid_t(processGroupOf(process));
    // A negative pid signals the whole group; 0 is skipped because kill(0, ...) would hit the
    // test's own group.
    if (group > 0)
        ::kill(-group, SIGKILL);
    // Cleared, so a second call sends no signal to a group number that may be reused.
    process.setProperty("ovtestGroup", QVariant());
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        // No timeout: waits however long the kill takes.
        process.waitForFinished(-1);
    }
}

QJsonObject runFormats(const QStringList &arguments)
{
    QProcess p;
    p.start(python(), QStringList{sourceDir() + "/tests/core/ovformats.py"} + arguments);
    // A timeout, a crash or a nonzero exit all give an empty object.
    if (!p.waitForFinished(kHangMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << p.readAllStandardError();
        return {};
    }
    // Output that is not a JSON object also yields an empty object.
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

QJsonObject readOverlays(const QString &kind, const QString &path)
{
    return runFormats({"read-overlays", kind, path});
}

QByteArray gpxWithMark(const QByteArray &name, double lat, double lon)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
           "<wpt lat=\"" + QByteArray::number(lat, 'f', 6) + "\" lon=\"" + QByteArray::number(lon, 'f', 6) +
           "\"><name>" + name + "</name></wpt>\n</gpx>\n";
}

FILE *failingStream(const QByteArray &bytes, int *failedReads)
{
    struct Source
    {
        QByteArray bytes;
        qsizetype at = 0;
        int failed = 0;
        int *counter = nullptr;
    };
    // Owned by the stream and deleted by the close callback when fclose runs.
    auto *source = new Source{bytes, 0, 0, failedReads};
    if (failedReads)
        *failedReads = 0;
    cookie_io_functions_t io{};
    io.read = [](void *cookie, char *buffer, size_t size) -> ssize_t {
        auto *s = static_cast<Source *>(cookie);
        if (s->at < s->bytes.size()) {
            // Copies at most what is left, so the last read may be shorter than asked.
            const size_t n = std::min(size, size_t(s->bytes.size() - s->at));
            std::memcpy(buffer, s->bytes.constData() + s->at, n);
            s->at += qsizetype(n);
            return ssize_t(n);
        }
        // For a cookie stream, returning 0 from read means end of file.
        if (s->failed >= 100)
            return 0;
        ++s->failed;
        if (s->counter)
            *s->counter = s->failed;
        errno = EIO;
        // Returning -1 with errno set puts the stream into its error state.
        return -1;
    };
    io.close = [](void *cookie) {
        delete static_cast<Source *>(cookie);
        return 0;
    };
    return fopencookie(source, "r", io);
}

} // namespace ovtest
