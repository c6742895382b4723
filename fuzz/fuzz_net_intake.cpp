// Hostile bytes through the real TCP and UDP readers over loopback: the input
// goes whole down a TCP connection and, cut at every 0xFE byte, as datagrams
// (empty and binary ones included) to a UDP connection. Properties for any
// input: nothing crashes, and the own ship never sits off the earth.
#include "input/OverlayGPSPosition.h"
#include "input/TCPIPConnection.h"
#include "input/UDPConnection.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

struct Loopback
{
    QTcpServer server;
    QTcpSocket *peer = nullptr;
    CTCPIPConnection *tcp = nullptr;
    CUDPConnection *udp = nullptr;
    QUdpSocket sender;

    Loopback()
    {
        check(server.listen(QHostAddress::LocalHost, 0));
        CTCPIPConnection::saved_ip_address = "127.0.0.1";
        CTCPIPConnection::saved_port = server.serverPort();
        tcp = new CTCPIPConnection;
        check(tcp->Open());
        for (int i = 0; i < 1000 && !peer; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (server.hasPendingConnections())
                peer = server.nextPendingConnection();
        }
        check(peer != nullptr);
        QUdpSocket probe;
        check(probe.bind(QHostAddress::LocalHost, 0));
        CUDPConnection::saved_port = probe.localPort();
        probe.close();
        udp = new CUDPConnection;
        check(udp->Open());
    }
    void drain()
    {
        for (int i = 0; i < 100; ++i) {
            QCoreApplication::processEvents();
            if (peer->bytesToWrite() == 0 && tcp->socket.bytesAvailable() == 0 && !udp->socket.hasPendingDatagrams() &&
                !udp->reader.pending())
                break;
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_net_intake";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static Loopback loop;

    loop.peer->write(reinterpret_cast<const char *>(data), qint64(size));
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i)
        if (i == size || data[i] == 0xFE) {
            loop.sender.writeDatagram(reinterpret_cast<const char *>(data) + start, qint64(i - start),
                                      QHostAddress::LocalHost, quint16(loop.udp->port));
            start = i + 1;
        }
    loop.drain();
    const COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
    check(own.latitude == 999 || (own.latitude >= -90 && own.latitude <= 90));
    check(own.longitude == 999 || (own.longitude >= -180 && own.longitude <= 180));
    return 0;
}
