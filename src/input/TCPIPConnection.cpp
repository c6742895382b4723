#include "input/TCPIPConnection.h"
#include "input/AISTargetManager.h"
#include "input/Dlg_tcp_setup.h"
#include "input/OverlayGPSPosition.h"

#include "core/AppShell.h"
#include "core/WebServer.h"
#include "core/file_utils.h"
#include "core/formatMessage.h"
#include "core/platform_utils.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QPointer>
#include <QTimer>

#include <cstring>
#include <utility>

std::string CTCPIPConnection::saved_ip_address = "192.168.1.1";
int CTCPIPConnection::saved_port = CTCPIPConnection::kDefaultPort;
std::string CTCPIPConnection::saved_network;
bool CTCPIPConnection::saved_instant_acquisition = false;
int CTCPIPConnection::reconnect_delay_ms = 10000;
CTCPIPConnection::Persistant CTCPIPConnection::persistor;

CDataConnection::CConnectionType theTypeTCPIP("TCP/IP", 73, [] { return new CTCPIPConnection; });

void CTCPIPConnection::Persistant::DeclareData()
{
    Declare("ip_address", saved_ip_address);
    Declare("port", saved_port);
    Declare("network", saved_network);
    Declare("instant_acquisition", saved_instant_acquisition);
}

CTCPIPConnection::CTCPIPConnection()
{
    debug_capable = true;
    simulated = false;
    socket.setParent(nullptr);
    socket.setReadBufferSize(kReadBufferSize);
    host = saved_ip_address;
    port = saved_port;
    network = saved_network;
    instant_acquisition = saved_instant_acquisition;
    connect(&socket, &QTcpSocket::readyRead, this, &CTCPIPConnection::onDataAvailable);
    connect(&socket, &QTcpSocket::connected, this, &CTCPIPConnection::onConnected);
    connect(&socket, &QTcpSocket::errorOccurred, this, &CTCPIPConnection::onError);
}

CTCPIPConnection::~CTCPIPConnection()
{
    *alive = false;
    disconnect(&socket, nullptr, this, nullptr);
    socket.abort();
    if (m_targetsRequest) {
        // A list still on its way is dropped with the connection.
        m_targetsRequest->resultCallback = nullptr;
        delete std::exchange(m_targetsRequest, nullptr);
    }
    dropTargetsFolder();
}

bool CTCPIPConnection::Setup(const std::string &h, int p, bool instant)
{
    if (!validPort(p)) {
        status = stringprintf("TCP port %d is not between 1 and 65535", p);
        return false;
    }
    port = p;
    host = h;
    instant_acquisition = instant;
    network.clear();
    return true;
}

bool CTCPIPConnection::Open()
{
    closed = false;
    if (!network.empty() && network != getCurrentNetworkName()) {
        status = "TCP connection set up for " + network;
        return false;
    }
    // A port outside the TCP range would be cut to 16 bits and reach some
    // other service.
    if (!validPort(port)) {
        status = stringprintf("TCP port %d is not between 1 and 65535", port);
        qCDebug(lcNmea) << "TCP port refused:" << port;
        return false;
    }
    status.clear();
    dropTargetsFolder();
    if (instant_acquisition && port == kDefaultPort) {
        // The list goes to a folder of our own, never to a guessable name in
        // the shared temporary folder.
        auto dir = std::make_unique<QTemporaryDir>(QString::fromStdString(getTmpDirectory()) + "/targets-XXXXXX");
        if (dir->isValid()) {
            m_targetsDir = std::move(dir);
            targets_file = m_targetsDir->filePath("targets.txt").toStdString();
        }
    }
    reader.clear();
    socket.abort();
    socket.connectToHost(QString::fromUtf8(host.c_str()), quint16(port), QIODevice::ReadWrite,
                         QAbstractSocket::AnyIPProtocol);
    connect(&socket, &QTcpSocket::disconnected, this, &CTCPIPConnection::onDisconnect, Qt::UniqueConnection);
    return true;
}

void CTCPIPConnection::Close()
{
    disconnect(&socket, &QTcpSocket::disconnected, nullptr, nullptr);
    if (socket.isOpen())
        socket.close();
}

void CTCPIPConnection::Configure(OV_HWND anchor, const std::function<void(bool)> &done)
{
    if (!CDlg_tcp_setup::show_dialog(anchor, this, done))
        done(false);
}

bool CTCPIPConnection::Output(const char *text)
{
    const qint64 n = qint64(std::strlen(text));
    if (socket.state() != QAbstractSocket::ConnectedState || socket.write(text, n) != n) {
        status = "Output failed";
        return false;
    }
    DebugLog(text);
    return true;
}

void CTCPIPConnection::onDataAvailable()
{
    m_readPending = false;
    const CNMEAReader::Turn turn = reader.readTurn(this, [this](char *buffer, std::int64_t size) {
        return std::int64_t(socket.read(buffer, size));
    });
    // Enough for one turn: what the reader and the socket still hold is
    // taken on the next, in order.
    if (turn == CNMEAReader::Turn::CAPPED && (reader.pending() || socket.bytesAvailable() > 0) && !m_readPending) {
        m_readPending = true;
        QMetaObject::invokeMethod(this, &CTCPIPConnection::onDataAvailable, Qt::QueuedConnection);
    }
}

void CTCPIPConnection::onConnected()
{
    if (targets_file.empty() || m_targetsRequest)
        return;
    auto *request = new CWebServer_NB(host.c_str(), false, false, kTargetsPort);
    m_targetsRequest = request;
    request->resultCallback = [this, request](int) {
        // The request is released after its callback has returned.
        request->deleteLater();
        m_targetsRequest = nullptr;
        instant_acquisition_callback();
    };
    request->GetFile("/targets/getTargets", targets_file);
}

void CTCPIPConnection::instant_acquisition_callback()
{
    if (targets_file.empty() || !QFile::exists(QString::fromStdString(targets_file)))
        return;
    the_CAISTargetManager.ReadInstantTargets(targets_file);
    dropTargetsFolder();
}

void CTCPIPConnection::dropTargetsFolder()
{
    targets_file.clear();
    m_targetsDir.reset();
}

void CTCPIPConnection::onDisconnect()
{
    SetStatusMessage("TCP Disconnected");
    qCDebug(lcNmea) << "TCP server closed the connection";
    try_again_later();
}

void CTCPIPConnection::onError(QAbstractSocket::SocketError error)
{
    SetStatusMessage(stringprintf("TCP Error: %d", int(error)).c_str());
    qCDebug(lcNmea) << "TCP error" << int(error) << socket.errorString();
    try_again_later();
}

void CTCPIPConnection::try_again_later()
{
    QObject *app = QCoreApplication::instance();
    // Never delete the connection from inside one of its socket's signals.
    // By the time this runs the connection may have been replaced (new
    // settings, a connection made meanwhile) or ended: its failure is then
    // none of the connection in its place, which is left alone.
    QPointer<CTCPIPConnection> self(this);
    QTimer::singleShot(0, app, [app, self] {
        if (!self || theConnection != self.data())
            return;
        AppWasDestroyed();
        COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
        // The fix is gone now, not when the own ship's time-out notices it.
        own.loseFix();
        Listener<CDataGPSSatelliteSignals>::Publish(own);
        QTimer::singleShot(reconnect_delay_ms, Qt::CoarseTimer, app, [] {
            if (!theConnection)
                AppWasResumed();
        });
    });
}
