#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

#include <cstdlib>

namespace ovtest {

QString isolateUserFolders()
{
    static QTemporaryDir root;
    const QString base = root.path();
    for (const char *sub : {"home", "data", "cache", "config", "runtime", "tmp"})
        QDir().mkpath(base + "/" + sub);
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
    QMetaObject::invokeMethod(&marker, [&ran] { ran = true; }, Qt::QueuedConnection);
    const bool drained = QTest::qWaitFor([&ran] { return ran; }, kHangMs);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return drained;
}

QString sourceDir() { return qEnvironmentVariable("ORVANTA_SOURCE_DIR"); }
QString sharedDir() { return qEnvironmentVariable("ORVANTA_SHARED_DIR"); }
QString programBinary() { return qEnvironmentVariable("ORVANTA_BINARY"); }

} // namespace ovtest
