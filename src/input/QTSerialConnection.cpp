#include "input/QTSerialConnection.h"
#include "input/Dlg_serial_setup.h"

#include "core/AppShell.h"
#include "core/formatMessage.h"

#include <QSerialPortInfo>

#include <cstring>

std::string CSerialConnection::default_device;
int CSerialConnection::default_baud = 0;
CSerialConnection::Persistant CSerialConnection::persistor;
std::function<std::vector<CSerialConnection::PortInfo>()> CSerialConnection::enumerate_ports =
    &CSerialConnection::systemPorts;

CDataConnection::CConnectionType theTypeSerial("Serial", 83, [] { return new CSerialConnection; });

void CSerialConnection::Persistant::DeclareData()
{
    Declare("device", default_device);
    Declare("baud", default_baud);
}

std::vector<CSerialConnection::PortInfo> CSerialConnection::systemPorts()
{
    std::vector<PortInfo> ports;
    for (const QSerialPortInfo &p : QSerialPortInfo::availablePorts())
        ports.push_back({p.portName().toStdString(), p.description().toStdString(), p.systemLocation().toStdString()});
    return ports;
}

bool CSerialConnection::isConsole(const std::string &device)
{
    return device == "/dev/tty0" || device == "tty0";
}

CSerialConnection::CSerialConnection() : CHeartbeat::Counter(kReopenTicks)
{
    debug_capable = true;
    simulated = false;
    device_path = default_device;
    baud_rate = default_baud;
    QObject::connect(&port, &QSerialPort::readyRead, &port, [this] { ReadAvailable(); });
    QObject::connect(&port, &QSerialPort::errorOccurred, &port, [this](QSerialPort::SerialPortError e) {
        if (open && (e == QSerialPort::ResourceError || e == QSerialPort::DeviceNotFoundError))
            deviceLost();
    });
}

CSerialConnection::~CSerialConnection()
{
    *alive = false;
    Close();
    QObject::disconnect(&port, nullptr, nullptr, nullptr);
}

bool CSerialConnection::Setup(const std::string &device, int baud)
{
    device_path = device;
    baud_rate = baud;
    return true;
}

bool CSerialConnection::set_mode()
{
    port.setBaudRate(baud_rate);
    port.setReadBufferSize(10000);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    return true;
}

bool CSerialConnection::Open()
{
    closed = false;
    lost = false;
    read_pos = read_end = read_buffer;
    splitter.clear();
    if (port.isOpen())
        port.close();
    set_mode();
    port.setPortName(QString::fromStdString(device_path));
    // The console takes no output: it is opened for reading only.
    open = !isConsole(device_path) && port.open(QIODevice::ReadWrite);
    bool readOnly = false;
    if (!open) {
        open = readOnly = port.open(QIODevice::ReadOnly);
    }
    if (!open) {
        status = stringprintf("Open serial port %s, Failed, errno: %d\n", device_path.c_str(), int(port.error()));
        return false;
    }
    status = readOnly ? stringprintf("Opened %s read-only\n", device_path.c_str()) : std::string();
    port.clear(QSerialPort::AllDirections);
    return true;
}

void CSerialConnection::Close()
{
    open = false;
    lost = false;
    if (port.isOpen())
        port.close();
}

void CSerialConnection::deviceLost()
{
    open = false;
    lost = true;
    port.close();
    status = stringprintf("Serial port %s lost, trying again\n", device_path.c_str());
    qCDebug(lcNmea) << "serial device lost:" << device_path.c_str();
    SetStatusMessage(status.c_str());
}

void CSerialConnection::Configure(OV_HWND anchor, const std::function<void(bool)> &done)
{
    // Without a place to show the dialog nothing is chosen.
    if (!CDlg_serial_setup::show_dialog(anchor, this, done))
        done(false);
}

bool CSerialConnection::Output(const char *text)
{
    if (!open || !(port.openMode() & QIODevice::WriteOnly) || isConsole(device_path))
        return false;
    return writeWhole(port, text);
}

bool CSerialConnection::writeWhole(QIODevice &device, const char *text)
{
    const qint64 n = qint64(std::strlen(text));
    // A sentence cut short is a failure, not a success.
    return device.write(text, n) == n;
}

bool CSerialConnection::RefillBuffer()
{
    if (!open || port.bytesAvailable() <= 0)
        return false;
    const qint64 n = port.read(read_buffer, kReadChunk);
    if (n <= 0)
        return false;
    read_pos = read_buffer;
    read_end = read_buffer + n;
    return true;
}

void CSerialConnection::ReadAvailable()
{
    if (!open)
        return;
    int accepted = 0;
    for (;;) {
        if (read_pos >= read_end && !RefillBuffer())
            return;
        switch (splitter.push(*read_pos++)) {
        case CNMEALineSplitter::LINE:
            DebugLog(splitter.line());
            if (CNMEASentence::DispatchSentence(splitter.line(), this) && ++accepted >= kMaxSentencesPerTurn) {
                // Enough for one turn: the rest of the chunk and what the
                // port still holds are taken on the next, in order.
                if (open && (read_pos < read_end || port.bytesAvailable() > 0))
                    QMetaObject::invokeMethod(&port, [this] { ReadAvailable(); }, Qt::QueuedConnection);
                return;
            }
            if (!open)
                return;
            break;
        case CNMEALineSplitter::OVERLONG: DebugLog("Error: Data not NMEA format."); break;
        case CNMEALineSplitter::MORE: break;
        }
    }
}

void CSerialConnection::OnHeartbeat()
{
    if (!lost)
        return;
    if (Open()) {
        ClearStatusMessage();
        qCDebug(lcNmea) << "serial device back:" << device_path.c_str();
    } else {
        lost = true;
    }
}
