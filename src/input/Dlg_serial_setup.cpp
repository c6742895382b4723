#include "input/Dlg_serial_setup.h"
#include "input/QTSerialConnection.h"

#include <sys/stat.h>

CDlg_serial_setup *CDlg_serial_setup::show_dialog(OV_HWND anchor, CSerialConnection *connection,
                                                  const std::function<void(bool)> &done)
{
    CDlg_serial_setup *dialog = COVDialog::ShowDialog<CDlg_serial_setup>(
        anchor.data(), QPointF(), [connection](CDlg_serial_setup *d) { d->Init(connection); });
    if (dialog)
        dialog->m_done = done;
    return dialog;
}

namespace {

// A path the user typed is taken when it names a character device: a serial
// port the enumeration does not list, or a pseudo terminal (a link to one
// included), never a plain file.
bool isCharacterDevice(const std::string &path)
{
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

} // namespace

void CDlg_serial_setup::Init(CSerialConnection *connection)
{
    m_connection = connection;
    m_connectionAlive = connection ? connection->alive : nullptr;
    m_dataList.clear();
    device_paths.clear();
    port_sel = baud_sel = -1;
    const std::vector<CSerialConnection::PortInfo> ports =
        CSerialConnection::enumerate_ports ? CSerialConnection::enumerate_ports()
                                           : std::vector<CSerialConnection::PortInfo>();
    const std::string current = connection ? connection->device_path : std::string();
    for (size_t i = 0; i < ports.size(); ++i) {
        QString name = QString::fromStdString(ports[i].name);
        if (!ports[i].description.empty())
            name += " (" + QString::fromStdString(ports[i].description) + ")";
        m_dataList << name;
        device_paths.push_back(ports[i].location);
        if (ports[i].location == current)
            port_sel = int(i);
    }
    // The device used last stays on offer while it exists, also when it is
    // one the user typed (a pseudo terminal the enumeration leaves out).
    if (port_sel < 0 && !CSerialConnection::isConsole(current) && isCharacterDevice(current)) {
        m_dataList << QString::fromStdString(current);
        device_paths.push_back(current);
        port_sel = int(device_paths.size()) - 1;
    }
    if (port_sel < 0 && !device_paths.empty())
        port_sel = 0;
    // NMEA 0183's own rate when none was chosen yet.
    baud_sel = 0;
    if (connection)
        for (int i = 0; i < 7; ++i)
            if (kBaudRates[i] == connection->baud_rate)
                baud_sel = i;
    nmea_output = !CDataConnection::output_filters.empty();
    Q_EMIT changed();
    Q_EMIT portSelChanged();
    Q_EMIT baudSelChanged();
    Q_EMIT nmeaOutputChanged();
}

void CDlg_serial_setup::onDismiss(int code)
{
    bool result = false;
    if (code == 0 && !typed_path.isEmpty()) {
        // A typed path that names a listed port is that port; another one is
        // taken only when it is a character device.
        const std::string typed = typed_path.toStdString();
        port_sel = -1;
        for (size_t i = 0; i < device_paths.size(); ++i)
            if (device_paths[i] == typed || m_dataList.value(int(i)) == typed_path)
                port_sel = int(i);
        if (port_sel < 0 && !CSerialConnection::isConsole(typed) && isCharacterDevice(typed)) {
            device_paths.push_back(typed);
            m_dataList << typed_path;
            port_sel = int(device_paths.size()) - 1;
        }
    }
    if (code == 0 && port_sel >= 0 && port_sel < int(device_paths.size()) && baud_sel >= 0 && baud_sel <= 6) {
        CSerialConnection::default_device = device_paths[size_t(port_sel)];
        CSerialConnection::default_baud = kBaudRates[baud_sel];
        if (m_connectionAlive && *m_connectionAlive) {
            m_connection->Setup(CSerialConnection::default_device, CSerialConnection::default_baud);
            result = true;
        }
        CSerialConnection::persistor.modified = true;
        if (!nmea_output)
            CDataConnection::clearOutputFilters();
        else if (CDataConnection::output_filters.empty())
            CDataConnection::addOutputFilter("Allow *");
    }
    if (m_done)
        m_done(result);
}
