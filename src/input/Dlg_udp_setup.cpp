/*
 * Backs the UDP setup dialog. Init loads the saved port and the current network name, and
 * acceptsText and applyText hold the port to 1 to 65535. On accept (code 0), onDismiss saves and
 * persists the values, rebinds the connection if its alive flag is still set, and reports the
 * result to the callback given to show_dialog.
 */
#include "input/Dlg_udp_setup.h"
#include "input/UDPConnection.h"

#include "core/platform_utils.h"

CDlg_udp_setup *CDlg_udp_setup::show_dialog(OV_HWND anchor, CUDPConnection *connection,
                                            const std::function<void(bool)> &done)
{
    CDlg_udp_setup *dialog = COVDialog::ShowDialog<CDlg_udp_setup>(
        anchor.data(), QPointF(), [connection](CDlg_udp_setup *d) { d->Init(connection); });
    if (dialog)
        dialog->m_done = done;
    return dialog;
}

void CDlg_udp_setup::Init(CUDPConnection *connection)
{
    m_connection = connection;
    // A shared alive flag, since the dialog may outlive the connection its raw pointer names.
    m_connectionAlive = connection ? connection->alive : nullptr;
    port = CUDPConnection::saved_port;
    network_name = QString::fromStdString(getCurrentNetworkName());
    Q_EMIT portChanged();
    Q_EMIT networkNameChanged();
}

const FieldRange CDlg_udp_setup::kPortField = {"port", 1, 65535, true};

bool CDlg_udp_setup::acceptsText(const QString &field, const QString &text) const
{
    return fieldAcceptsText(&kPortField, 1, field, text);
}

bool CDlg_udp_setup::applyText(const QString &field, const QString &text)
{
    return applyFieldText(this, &kPortField, 1, field, text);
}

void CDlg_udp_setup::onDismiss(int code)
{
    bool result = false;
    if (code == 0) {
        if (CUDPConnection::validPort(port))
            CUDPConnection::saved_port = port;
        CUDPConnection::saved_network = network_name.toStdString();
        CUDPConnection::persistor.modified = true;
        PersistantData::SaveAll();
        // result is false on cancel or when the connection has gone.
        if (m_connectionAlive && *m_connectionAlive)
            result = m_connection->Setup(CUDPConnection::saved_port);
    }
    if (m_done)
        m_done(result);
}
