/*
 * Implements the serial connection on QSerialPort. Settings supply the default device and baud,
 * and systemPorts lists real ports from sysfs. Open tries read-write and falls back to read-only.
 * readyRead feeds the NMEA reader in capped turns. A resource or not-found error while open marks
 * the device lost and closes it; each heartbeat then retries Open until it succeeds, which clears
 * the status message.
 */
#include "input/QTSerialConnection.h"
#include "input/Dlg_serial_setup.h"

#include "core/AppShell.h"
#include "core/formatMessage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

std::string CSerialConnection::default_device;
int CSerialConnection::default_baud = 0;
CSerialConnection::Persistant CSerialConnection::persistor;
std::function<std::vector<CSerialConnection::PortInfo>()> CSerialConnection::enumerate_ports =
    [] { return CSerialConnection::systemPorts(); };

CDataConnection::CConnectionType theTypeSerial("Serial", 83, [] { return new CSerialConnection; });

void CSerialConnection::Persistant::DeclareData()
{
    Declare("device", default_device);
    Declare("baud", default_baud);
}

namespace {

// The first line of a small sysfs file; empty when there is none.
QString sysfsLine(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readLine(256)).trimmed();
}

// An 8250 driver slot is a port only when a UART answers behind it.
bool uartPresent(const QString &device)
{
    // Non-blocking and without becoming the controlling terminal, so probing an empty slot neither
    // waits nor takes over a terminal.
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    serial_struct info{};
    // TIOCGSERIAL reports the UART type; PORT_UNKNOWN means no chip answers behind the driver
    // slot.
    const bool present = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    ::close(fd);
    return present;
}

} // namespace

std::vector<CSerialConnection::PortInfo> CSerialConnection::systemPorts(const std::string &sysClassTty)
{
    std::vector<PortInfo> ports;
    const QDir dir(QString::fromStdString(sysClassTty));
    // Sorted by name so the list comes out in a stable order.
    for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        const QString device = dir.filePath(name) + "/device";
        if (!QFileInfo::exists(device))
            continue; // a console, a virtual terminal or a pseudo terminal
        const QString location = "/dev/" + name;
        // The driver name is the last component of the driver link's target.
        const QString driver = QFileInfo(QFileInfo(device + "/driver").symLinkTarget()).fileName();
        if (driver == QLatin1String("serial8250") && !uartPresent(location))
            continue;
        // A USB adapter names its product in the USB device above the
        // interface the tty hangs on.
        QString description = sysfsLine(device + "/../product");
        // The description is tried from the parent's product, then the grandparent's product, then
        // the interface; it stays empty when none exists.
        if (description.isEmpty())
            description = sysfsLine(device + "/../../product");
        if (description.isEmpty())
            description = sysfsLine(device + "/interface");
        ports.push_back({name.toStdString(), description.toStdString(), location.toStdString()});
    }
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
    // The port is the context object of both handlers; the destructor disconnects them explicitly
    // after Close.
    QObject::connect(&port, &QSerialPort::readyRead, &port, [this] { ReadAvailable(); });
    QObject::connect(&port, &QSerialPort::errorOccurred, &port, [this](QSerialPort::SerialPortError e) {
        // Only while open, and only for these two errors, which mean the device has gone.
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
    // Caps the port's read buffer at 10000 bytes.
    port.setReadBufferSize(10000);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    return true;
}

bool CSerialConnection::Open()
{
    // Clears the lost state and any partial sentence; an already open port is closed first so that
    // the new mode and name apply.
    closed = false;
    lost = false;
    reader.clear();
    if (port.isOpen())
        port.close();
    set_mode();
    port.setPortName(QString::fromStdString(device_path));
    // The console takes no output: it is opened for reading only.
    open = !isConsole(device_path) && port.open(QIODevice::ReadWrite);
    bool readOnly = false;
    if (!open) {
        // Read-only is the fallback when read-write fails or the device is the console.
        open = readOnly = port.open(QIODevice::ReadOnly);
    }
    if (!open) {
        status = stringprintf("Open serial port %s, Failed, errno: %d\n", device_path.c_str(), int(port.error()));
        return false;
    }
    status = readOnly ? stringprintf("Opened %s read-only\n", device_path.c_str()) : std::string();
    // Drops bytes buffered before this open, so old data is not parsed.
    port.clear(QSerialPort::AllDirections);
    return true;
}

void CSerialConnection::Close()
{
    open = false;
    reader.clear();
    lost = false;
    if (port.isOpen())
        port.close();
}

void CSerialConnection::deviceLost()
{
    open = false;
    lost = true;
    // Closing stops further errors from the gone device; OnHeartbeat reopens.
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
    // Refused when closed, when opened without write mode, or on the console.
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

std::int64_t CSerialConnection::RefillBuffer(char *buffer, std::int64_t size)
{
    // Returns 0 when nothing waits, so the reader's turn ends instead of blocking.
    if (!open || port.bytesAvailable() <= 0)
        return 0;
    return port.read(buffer, size);
}

void CSerialConnection::ReadAvailable()
{
    if (!open)
        return;
    const CNMEAReader::Turn turn =
        reader.readTurn(this, [this](char *buffer, std::int64_t size) { return RefillBuffer(buffer, size); });
    // Enough for one turn: the rest of the chunk and what the port still
    // holds are taken on the next, in order.
    if (turn == CNMEAReader::Turn::CAPPED && open && (reader.pending() || port.bytesAvailable() > 0))
        QMetaObject::invokeMethod(&port, [this] { ReadAvailable(); }, Qt::QueuedConnection);
}

void CSerialConnection::OnHeartbeat()
{
    // Only a lost device is retried; a closed or failed connection is left alone.
    if (!lost)
        return;
    if (Open()) {
        ClearStatusMessage();
        qCDebug(lcNmea) << "serial device back:" << device_path.c_str();
    } else {
        // Open clears lost before it tries, so lost is set again for the next heartbeat to retry.
        lost = true;
    }
}
