#pragma once
// The "Serial" connection (type id 83): NMEA 0183 in from and out to a
// serial port, 8N1 without flow control. Reads when the port signals data,
// in chunks of at most 4000 bytes; after 100 accepted sentences it yields to
// the event loop and goes on with the rest on the next turn. A device that
// vanishes is closed, named in the status banner and tried again every few
// seconds. The port list of the setup dialog comes from a replaceable
// enumeration.
// GUI thread only.
#include "input/DataConnection.h"
#include "input/NMEAReader.h"

#include "core/Heartbeat.h"

#include <QSerialPort>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CSerialConnection : public CDataConnection, public CHeartbeat::Counter
{
public:
    static constexpr int kReadChunk = CNMEAReader::kChunk;
    static constexpr int kMaxSentencesPerTurn = 100;
    static constexpr int kReopenTicks = 30; // 3 s

    CSerialConnection();
    ~CSerialConnection() override;

    bool Open() override;
    void Close() override;
    void Configure(OV_HWND anchor, const std::function<void(bool)> &done) override;
    bool Output(const char *text) override;
    // Writes the whole text or fails: a device that takes only part of it
    // has sent a broken sentence.
    static bool writeWhole(QIODevice &device, const char *text);
    bool hasOutput() override { return true; }
    void OnHeartbeat() override;

    bool Setup(const std::string &device, int baud);
    bool set_mode();
    // Reads at most `size` of the bytes the port holds into `buffer`; 0 when
    // it holds none or is not open.
    std::int64_t RefillBuffer(char *buffer, std::int64_t size);
    // Takes what the port holds, one turn's worth.
    void ReadAvailable();

    // One port of the enumeration.
    struct PortInfo
    {
        std::string name, description, location;
    };
    // The ports offered by the setup dialog; the system's by default.
    static std::function<std::vector<PortInfo>()> enumerate_ports;
    // The hardware ports among the tty devices under `sysClassTty`: those
    // with a device behind them (not consoles or pseudo terminals), 8250
    // UART slots without a UART left out. A plain listing of the folder,
    // several times faster than the toolkit's enumeration, so the setup
    // dialog opens at once.
    static std::vector<PortInfo> systemPorts(const std::string &sysClassTty = "/sys/class/tty");
    static bool isConsole(const std::string &device);

    QSerialPort port;
    std::string device_path;
    int baud_rate = 0;
    // Only sentences the dispatcher took count towards a turn's 100.
    CNMEAReader reader{{kMaxSentencesPerTurn, true}};
    bool open = false;
    bool lost = false; // the device went away; reopened on the heartbeat
    // False once the connection is gone; held by its setup dialog.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    static std::string default_device;
    static int default_baud;
    class Persistant : public PersistantData
    {
    public:
        Persistant() : PersistantData("CSerialConnection") {}
        void DeclareData() override;
    };
    static Persistant persistor;

private:
    void deviceLost();
};
