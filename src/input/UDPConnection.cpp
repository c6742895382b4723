#include "input/UDPConnection.h"
#include "input/Dlg_udp_setup.h"

#include "core/formatMessage.h"
#include "core/platform_utils.h"

int CUDPConnection::saved_port = CUDPConnection::kDefaultPort;
std::string CUDPConnection::saved_network;
CUDPConnection::Persistant CUDPConnection::persistor;

CDataConnection::CConnectionType theTypeUDP("UDP/IP", 79, [] { return new CUDPConnection; });

void CUDPConnection::Persistant::DeclareData()
{
    Declare("port", saved_port);
    Declare("network", saved_network);
}

CUDPConnection::CUDPConnection()
{
    debug_capable = true;
    simulated = false;
    port = saved_port;
    network = saved_network;
    connect(&socket, &QUdpSocket::readyRead, this, &CUDPConnection::onDataAvailable);
}

CUDPConnection::~CUDPConnection()
{
    *alive = false;
    disconnect(&socket, nullptr, this, nullptr);
}

bool CUDPConnection::Setup(int p)
{
    if (!validPort(p)) {
        status = stringprintf("UDP port %d is not between 1 and 65535", p);
        return false;
    }
    port = p;
    network.clear();
    return true;
}

bool CUDPConnection::Open()
{
    closed = false;
    if (!network.empty() && network != getCurrentNetworkName()) {
        status = "UDP connection not opened because current network is not " + network;
        return false;
    }
    // A port outside the UDP range would be cut to 16 bits.
    if (!validPort(port)) {
        status = stringprintf("UDP port %d is not between 1 and 65535", port);
        qCDebug(lcNmea) << "UDP port refused:" << port;
        return false;
    }
    status.clear();
    reader.clear();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.close();
    if (!socket.bind(QHostAddress::Any, quint16(port), QAbstractSocket::ShareAddress)) {
        // Failing here keeps the last working kind saved; the banner says why.
        status = stringprintf("Socket bind failed: %s", socket.errorString().toUtf8().constData());
        qCDebug(lcNmea) << "UDP bind failed on port" << port << socket.errorString();
        return false;
    }
    return true;
}

void CUDPConnection::Close()
{
    if (socket.isOpen() || socket.state() != QAbstractSocket::UnconnectedState)
        socket.close();
}

void CUDPConnection::Configure(OV_HWND anchor, const std::function<void(bool)> &done)
{
    if (!CDlg_udp_setup::show_dialog(anchor, this, done))
        done(false);
}

std::int64_t CUDPConnection::nextDatagram(char *buffer, std::int64_t size)
{
    // An empty datagram carries nothing: the ones behind it are read on.
    while (socket.hasPendingDatagrams()) {
        const qint64 n = socket.readDatagram(buffer, size);
        if (n > 0)
            return n;
    }
    return 0;
}

void CUDPConnection::onDataAvailable()
{
    // Whole datagrams only: a turn ends between two once it has taken enough
    // lines. Each datagram taken re-arms the socket, which signals again on a
    // later turn for those still waiting. (Leaving one half read, or asking
    // for a turn of our own, can leave the socket waiting for a read that
    // never comes: reading would then stop for good.)
    reader.readTurn(this, [this](char *buffer, std::int64_t size) { return nextDatagram(buffer, size); });
}
