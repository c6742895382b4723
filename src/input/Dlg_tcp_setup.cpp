/*
 * Backs the TCP setup dialog. Init loads the saved host, port and instant-acquisition flag, the
 * current network name and whether any NMEA output filter exists. acceptsText and applyText vet
 * typed text. On accept, onDismiss saves and persists the values, reconfigures the connection if
 * it still exists, and passes the outcome to the callback given to show_dialog.
 */
#include "input/Dlg_tcp_setup.h"
#include "input/TCPIPConnection.h"

#include "core/platform_utils.h"

CDlg_tcp_setup *CDlg_tcp_setup::show_dialog(OV_HWND anchor, CTCPIPConnection *connection,
                                            const std::function<void(bool)> &done)
{
    CDlg_tcp_setup *dialog = COVDialog::ShowDialog<CDlg_tcp_setup>(
        anchor.data(), QPointF(), [connection](CDlg_tcp_setup *d) { d->Init(connection); });
    if (dialog)
        dialog->m_done = done;
    return dialog;
}

void CDlg_tcp_setup::Init(CTCPIPConnection *connection)
{
    m_connection = connection;
    // Keeps a share of the connection's alive flag, so onDismiss can tell whether the raw pointer
    // still names a live connection.
    m_connectionAlive = connection ? connection->alive : nullptr;
    ip_addr = QString::fromStdString(CTCPIPConnection::saved_ip_address);
    port = CTCPIPConnection::saved_port;
    instant_acquisition = CTCPIPConnection::saved_instant_acquisition;
    nmea_output = !CDataConnection::output_filters.empty();
    network_name = QString::fromStdString(getCurrentNetworkName());
    // Each signal fires even when nothing changed, so the QML picks up every loaded value.
    Q_EMIT portChanged();
    Q_EMIT ipAddrChanged();
    Q_EMIT networkNameChanged();
    Q_EMIT instantAcquisitionChanged();
    Q_EMIT nmeaOutputChanged();
}

const FieldRange CDlg_tcp_setup::kPortField = {"port", 1, 65535, true};

bool CDlg_tcp_setup::acceptsText(const QString &field, const QString &text) const
{
    if (field == QLatin1String("ip_addr"))
        return !text.trimmed().isEmpty();
    // Any field other than ip_addr goes to the one-entry table, which holds "port" to 1 to 65535.
    return fieldAcceptsText(&kPortField, 1, field, text);
}

bool CDlg_tcp_setup::applyText(const QString &field, const QString &text)
{
    if (field == QLatin1String("ip_addr")) {
        if (!acceptsText(field, text))
            return false;
        setIpAddr(text.trimmed());
        return true;
    }
    return applyFieldText(this, &kPortField, 1, field, text);
}

void CDlg_tcp_setup::onDismiss(int code)
{
    bool result = false;
    if (code == 0) {
        // A blank host or a port outside 1-65535 keeps the saved one.
        if (!ip_addr.trimmed().isEmpty())
            CTCPIPConnection::saved_ip_address = ip_addr.trimmed().toStdString();
        if (CTCPIPConnection::validPort(port))
            CTCPIPConnection::saved_port = port;
        CTCPIPConnection::saved_network = network_name.toStdString();
        CTCPIPConnection::saved_instant_acquisition = instant_acquisition;
        // Output off clears every filter. Output on with no filters adds a pass-all one. Output on
        // with filters already set keeps them.
        if (!nmea_output)
            CDataConnection::clearOutputFilters();
        else if (CDataConnection::output_filters.empty())
            CDataConnection::addOutputFilter("Allow *");
        CTCPIPConnection::persistor.modified = true;
        PersistantData::SaveAll();
        // result stays false on cancel or when the connection is gone; the callback still hears it
        // either way.
        if (m_connectionAlive && *m_connectionAlive)
            result = m_connection->Setup(CTCPIPConnection::saved_ip_address, CTCPIPConnection::saved_port,
                                         instant_acquisition);
    }
    if (m_done)
        m_done(result);
}
