#pragma once
// The UDP setup dialog's backing object: the local port to listen on.
// Accepting saves it, tied to the network the machine is on, and hands it to
// the live connection. Only a port of 1 to 65535 is taken: a refused one
// leaves the saved port.
// GUI thread only.
#include "ui/Dialog.h"
#include "ui/FieldText.h"

#include <functional>
#include <memory>

class CUDPConnection;

class CDlg_udp_setup : public COVDialog
{
    Q_OBJECT
    Q_PROPERTY(int port READ getPort WRITE setPort NOTIFY portChanged)
    Q_PROPERTY(QString network_name READ getNetworkName WRITE setNetworkName NOTIFY networkNameChanged)
public:
    static constexpr const char *kQmlFile = "qrc:/QT/dlg_udp_setup.qml";

    static CDlg_udp_setup *show_dialog(OV_HWND anchor, CUDPConnection *connection,
                                       const std::function<void(bool)> &done);
    void Init(CUDPConnection *connection);

    static const FieldRange kPortField;
    Q_INVOKABLE bool acceptsText(const QString &field, const QString &text) const;
    // Writes the field's value when the field takes it.
    Q_INVOKABLE bool applyText(const QString &field, const QString &text);

    int port = 0;
    QString network_name;

    // The QML writes its controls' values back on accept; each value tells
    // only of itself, so a write leaves the other controls as the user set
    // them.
    int getPort() const { return port; }
    void setPort(int value)
    {
        if (port == value)
            return;
        port = value;
        Q_EMIT portChanged();
    }
    QString getNetworkName() const { return network_name; }
    void setNetworkName(const QString &value)
    {
        if (network_name == value)
            return;
        network_name = value;
        Q_EMIT networkNameChanged();
    }

Q_SIGNALS:
    void portChanged();
    void networkNameChanged();

protected:
    void onDismiss(int code) override;

private:
    CUDPConnection *m_connection = nullptr;
    // Tells whether the connection still exists when the dialog closes.
    std::shared_ptr<bool> m_connectionAlive;
    std::function<void(bool)> m_done;
};
