#pragma once
// Helpers for the connection tests: a peer program started on loopback in a
// process group of its own and ended with all it started, a free port, raw
// lines (all, or by turn of the event loop) and positions from a connection,
// and the lines of a capture that carry a valid checksum.
#include "input/DataConnection.h"
#include "input/NMEASentence.h"

#include "core/DataRecords.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

namespace ovtest {

class PeerProcess
{
public:
    ~PeerProcess() { stop(); }
    // Starts `program`; with `ready`, waits until its stderr shows that text.
    bool start(const QString &program, const QStringList &args, const QByteArray &ready = {})
    {
        m_stderr.clear();
        inOwnProcessGroup(m_process);
        m_process.start(program, args);
        if (!m_process.waitForStarted())
            return false;
        if (ready.isEmpty())
            return true;
        return QTest::qWaitFor([&] {
            m_stderr += m_process.readAllStandardError();
            return m_stderr.contains(ready) || m_process.state() == QProcess::NotRunning;
        }, 20000) && m_stderr.contains(ready);
    }
    // Ends the program and whatever it started (the shell and commands of
    // a "SYSTEM:" address outlive a killed socat).
    void stop() { endProcessGroup(m_process); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    qint64 group() const { return processGroupOf(m_process); }
    // What the program wrote to stderr so far.
    QByteArray log()
    {
        m_stderr += m_process.readAllStandardError();
        return m_stderr;
    }
    // How an ended program ended, with what it wrote to stderr.
    QByteArray ending()
    {
        const bool crashed = m_process.exitStatus() == QProcess::CrashExit;
        return QByteArray(crashed ? "killed, signal " : "exit code ") + QByteArray::number(m_process.exitCode())
               + "; stderr: " + log();
    }

private:
    QProcess m_process;
    QByteArray m_stderr;
};

// A TCP port that nothing listens on at the moment.
inline int freeTcpPort()
{
    QTcpServer s;
    return s.listen(QHostAddress::LocalHost, 0) ? s.serverPort() : 0;
}
inline int freeUdpPort()
{
    QUdpSocket s;
    return s.bind(QHostAddress::LocalHost, 0) ? s.localPort() : 0;
}

// Waits until something accepts connections on the TCP port of 127.0.0.1.
inline bool waitForTcpPort(int port, int ms = ovtest::kHangMs)
{
    return QTest::qWaitFor([port] {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(port));
        return probe.waitForConnected(200);
    }, ms);
}

// Whether `run` occurs in `lines` as one unbroken stretch.
inline bool containsRun(const QList<QByteArray> &lines, const QList<QByteArray> &run)
{
    for (qsizetype i = 0; i + run.size() <= lines.size(); ++i)
        if (lines.mid(i, run.size()) == run)
            return true;
    return false;
}

// Raw lines dispatched from one connection (or from any, when `source` is
// null), in order.
struct RawLines : Listener<CNMEA_Raw>
{
    QList<QByteArray> lines;
    const CDataConnection *source = nullptr;
    void OnUpdate(CNMEA_Raw &raw) override
    {
        if (!source || raw.source_connection == source)
            lines.append(QByteArray(raw.text).trimmed());
    }
};

// Accepted lines from one connection, grouped by the turn of the event loop
// in which they arrived: the first line of a turn posts a marker that ends
// the turn once control is back in the loop.
struct LinesByTurn : QObject, Listener<CNMEA_Raw>
{
    const CDataConnection *source = nullptr;
    QList<QByteArray> lines;
    QList<int> turns;
    bool inTurn = false;
    void OnUpdate(CNMEA_Raw &raw) override
    {
        if (raw.source_connection != source)
            return;
        if (!inTurn) {
            inTurn = true;
            turns.append(0);
            QMetaObject::invokeMethod(this, [this] { inTurn = false; }, Qt::QueuedConnection);
        }
        ++turns.back();
        lines.append(QByteArray(raw.text).trimmed());
    }
};

struct Positions : Listener<CDataGPSPosition>
{
    int count = 0;
    int losses = 0;
    int last_status = -1;
    double latitude = 0, longitude = 0;
    void OnUpdate(CDataGPSPosition &p) override
    {
        last_status = p.fix_status;
        if (p.fix_status == 0) {
            ++losses;
            return;
        }
        ++count;
        latitude = p.latitude;
        longitude = p.longitude;
    }
};

// The lines of a capture that the dispatcher takes: from the first "$" or
// "!" on, with a valid checksum.
inline QList<QByteArray> validLines(const QString &path)
{
    QList<QByteArray> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (QByteArray line : f.readAll().split('\n')) {
        line = line.trimmed();
        const int start = int(std::min(line.indexOf('$') < 0 ? line.size() : line.indexOf('$'),
                                       line.indexOf('!') < 0 ? line.size() : line.indexOf('!')));
        line = line.mid(start);
        if (line.isEmpty() || line.size() > CNMEA_Raw::kMaxLine)
            continue;
        if (CNMEASentence::check_checksum(line.data()))
            out.append(line);
    }
    return out;
}

inline QByteArray withChecksum(const QByteArray &body)
{
    QByteArray line = body;
    line.resize(line.size() + 4);
    CNMEASentence::compute_checksum(line.data());
    return line.left(int(strlen(line.constData()))) + "\r\n";
}

} // namespace ovtest
