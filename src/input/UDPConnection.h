#pragma once
// The "UDP/IP" connection (type id 79): listens on a local UDP port, shared
// with other programs, for NMEA 0183 sentences broadcast on the boat's
// network. A sentence may be split over datagrams; empty datagrams are
// skipped. A port that cannot be bound makes Open() fail with the reason in
// the status text, so the last working connection kind stays saved. At most
// 200 lines are taken per turn of the event loop; the rest follows on the
// next turn. Input only.
// GUI thread only.
#include "input/DataConnection.h"
#include "input/NMEAReader.h"

#include <QObject>
#include <QUdpSocket>

#include <memory>
#include <string>

class CUDPConnection : public QObject, public CDataConnection
{
    Q_OBJECT
public:
    static constexpr int kDefaultPort = 2000;
    static constexpr int kDatagramBuffer = CNMEAReader::kChunk;
    static constexpr int kMaxLinesPerTurn = 200;

    CUDPConnection();
    ~CUDPConnection() override;

    bool Open() override;
    void Close() override;
    void Configure(OV_HWND anchor, const std::function<void(bool)> &done) override;

    // Takes a new port for the live connection; false (with a status text)
    // for a port that is not a UDP port.
    bool Setup(int port);
    // Reads the next non-empty datagram (its first `size` bytes) into
    // `buffer`; 0 when none is pending.
    std::int64_t nextDatagram(char *buffer, std::int64_t size);
    static bool validPort(int port) { return port >= 1 && port <= 65535; }

    QUdpSocket socket;
    int port = kDefaultPort;
    std::string network;
    // Every line counts towards a turn's 200; a turn ends between two
    // datagrams.
    CNMEAReader reader{{kMaxLinesPerTurn, false, true}};
    // False once the connection is gone; held by its setup dialog.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    static int saved_port;
    static std::string saved_network;
    class Persistant : public PersistantData
    {
    public:
        Persistant() : PersistantData("CUDPConnection") {}
        void DeclareData() override;
    };
    static Persistant persistor;

private Q_SLOTS:
    void onDataAvailable();
};
