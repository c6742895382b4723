#pragma once
// The TCP setup dialog's backing object: server address and port, whether
// the AIS instant target list is fetched and whether the program's NMEA
// output goes to the server. Accepting saves the settings, tied to the
// network the machine is on, and hands them to the live connection. Only a
// port of 1 to 65535 and a host that is not blank are taken: a refused field
// keeps its saved value.
// GUI thread only.
#include "ui/Dialog.h"
#include "ui/FieldText.h"

#include <functional>
#include <memory>

class CTCPIPConnection;

class CDlg_tcp_setup : public COVDialog
{
    Q_OBJECT
    Q_PROPERTY(int port READ getPort WRITE setPort NOTIFY portChanged)
    Q_PROPERTY(QString ip_addr READ getIpAddr WRITE setIpAddr NOTIFY ipAddrChanged)
    Q_PROPERTY(QString network_name READ getNetworkName WRITE setNetworkName NOTIFY networkNameChanged)
    Q_PROPERTY(bool instant_acquisition READ getInstantAcquisition WRITE setInstantAcquisition NOTIFY instantAcquisitionChanged)
    Q_PROPERTY(bool nmea_output READ getNmeaOutput WRITE setNmeaOutput NOTIFY nmeaOutputChanged)
public:
    static constexpr const char *kQmlFile = "qrc:/QT/dlg_tcp_setup.qml";

    static CDlg_tcp_setup *show_dialog(OV_HWND anchor, CTCPIPConnection *connection,
                                       const std::function<void(bool)> &done);
    void Init(CTCPIPConnection *connection);

    static const FieldRange kPortField;
    // Whether the field `field` ("ip_addr" or "port") takes `text`.
    Q_INVOKABLE bool acceptsText(const QString &field, const QString &text) const;
    // Writes the field's value when the field takes it.
    Q_INVOKABLE bool applyText(const QString &field, const QString &text);

    int port = 0;
    QString ip_addr;
    QString network_name;
    bool instant_acquisition = false;
    bool nmea_output = false;

    // The QML writes its controls' values back on accept; each value tells
    // only of itself, so a write leaves the other controls as the user set
    // them.
    int getPort() const { return port; }
    void setPort(int value) { store(port, value, &CDlg_tcp_setup::portChanged); }
    QString getIpAddr() const { return ip_addr; }
    void setIpAddr(const QString &value) { store(ip_addr, value, &CDlg_tcp_setup::ipAddrChanged); }
    QString getNetworkName() const { return network_name; }
    void setNetworkName(const QString &value) { store(network_name, value, &CDlg_tcp_setup::networkNameChanged); }
    bool getInstantAcquisition() const { return instant_acquisition; }
    void setInstantAcquisition(bool value)
    {
        store(instant_acquisition, value, &CDlg_tcp_setup::instantAcquisitionChanged);
    }
    bool getNmeaOutput() const { return nmea_output; }
    void setNmeaOutput(bool value) { store(nmea_output, value, &CDlg_tcp_setup::nmeaOutputChanged); }

Q_SIGNALS:
    void portChanged();
    void ipAddrChanged();
    void networkNameChanged();
    void instantAcquisitionChanged();
    void nmeaOutputChanged();

protected:
    void onDismiss(int code) override;

private:
    template <class T>
    void store(T &field, const T &value, void (CDlg_tcp_setup::*changed)())
    {
        if (field == value)
            return;
        field = value;
        Q_EMIT(this->*changed)();
    }

    CTCPIPConnection *m_connection = nullptr;
    // Tells whether the connection still exists when the dialog closes.
    std::shared_ptr<bool> m_connectionAlive;
    std::function<void(bool)> m_done;
};
