#pragma once
// The "TCP/IP" connection (type id 73): a client of an NMEA 0183 server on
// the boat's network. Received bytes are cut into lines and dispatched; the
// program's NMEA output goes back over the same socket. A lost or failed
// connection publishes the loss of the fix at once, is deleted on the next
// turn of the event loop and created again from the saved settings after a
// delay. When the server also serves the AIS "instant" target list (port
// 39150 with the list on 39151), the list is fetched once after connecting
// into a private temporary folder and given to the AIS target manager.
// At most 200 lines are taken per turn of the event loop; the rest follows on
// the next turn.
// GUI thread only.
#include "input/DataConnection.h"
#include "input/NMEAReader.h"

#include <QObject>
#include <QTcpSocket>

#include <memory>
#include <string>

class QTemporaryDir;
class CWebServer_NB;

class CTCPIPConnection : public QObject, public CDataConnection
{
    Q_OBJECT
public:
    static constexpr int kDefaultPort = 39150;
    static constexpr int kTargetsPort = 39151;
    static constexpr int kReadBufferSize = 4000;
    static constexpr int kMaxLinesPerTurn = 200;
    // Delay before a lost connection is created again; tests shorten it.
    static int reconnect_delay_ms;

    CTCPIPConnection();
    ~CTCPIPConnection() override;

    bool Open() override;
    void Close() override;
    void Configure(OV_HWND anchor, const std::function<void(bool)> &done) override;
    bool Output(const char *text) override;
    bool hasOutput() override { return true; }

    // Takes new settings for the live connection; false (with a status text)
    // for a port that is not a TCP port.
    bool Setup(const std::string &host, int port, bool instant);
    void instant_acquisition_callback();
    static bool validPort(int port) { return port >= 1 && port <= 65535; }

    QTcpSocket socket;
    std::string host;
    bool instant_acquisition = false;
    int port = kDefaultPort;
    std::string network;
    // Path of the pending target-list download; empty when none is pending.
    std::string targets_file;
    // Every line counts towards a turn's 200.
    CNMEAReader reader{{kMaxLinesPerTurn}};
    // False once the connection is gone; held by its setup dialog.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    static std::string saved_ip_address;
    static int saved_port;
    static std::string saved_network;
    static bool saved_instant_acquisition;
    class Persistant : public PersistantData
    {
    public:
        Persistant() : PersistantData("CTCPIPConnection") {}
        void DeclareData() override;
    };
    static Persistant persistor;

    // Drops this connection on the next turn, when it is still the current
    // one, publishes the loss of the fix and creates the saved kind again
    // after reconnect_delay_ms.
    void try_again_later();

private Q_SLOTS:
    void onConnected();
    void onDataAvailable();
    void onDisconnect();
    void onError(QAbstractSocket::SocketError error);

private:
    void dropTargetsFolder();
    std::unique_ptr<QTemporaryDir> m_targetsDir;
    CWebServer_NB *m_targetsRequest = nullptr;
    bool m_readPending = false;
};
