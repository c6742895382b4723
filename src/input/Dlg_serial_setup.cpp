#include "input/Dlg_serial_setup.h"
#include "input/QTSerialConnection.h"

CDlg_serial_setup *CDlg_serial_setup::show_dialog(OV_HWND anchor, CSerialConnection *connection,
                                                  const std::function<void(bool)> &done)
{
    CDlg_serial_setup *dialog = COVDialog::ShowDialog<CDlg_serial_setup>(
        anchor.data(), QPointF(), [connection](CDlg_serial_setup *d) { d->Init(connection); });
    if (dialog)
        dialog->m_done = done;
    return dialog;
}

void CDlg_serial_setup::Init(CSerialConnection *connection)
{
    m_connection = connection;
    m_connectionAlive = connection ? connection->alive : nullptr;
    m_dataList.clear();
    device_paths.clear();
    const std::vector<CSerialConnection::PortInfo> ports =
        CSerialConnection::enumerate_ports ? CSerialConnection::enumerate_ports()
                                           : std::vector<CSerialConnection::PortInfo>();
    for (size_t i = 0; i < ports.size(); ++i) {
        QString name = QString::fromStdString(ports[i].name);
        if (!ports[i].description.empty())
            name += " (" + QString::fromStdString(ports[i].description) + ")";
        m_dataList << name;
        device_paths.push_back(ports[i].location);
        if (connection && ports[i].location == connection->device_path)
            port_sel = int(i);
    }
    m_dataList << "tty0";
    device_paths.push_back("/dev/tty0");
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
