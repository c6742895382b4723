#pragma once
// The serial setup dialog's backing object: the port list from the serial
// connection's port enumeration (serial hardware only, plus the device used
// last while it exists), or a device path the user types (a pseudo terminal,
// say); the baud rate choice and whether the program's NMEA output goes to
// the port. It opens with the device in use, or else the first port, and
// the rate in use, or else 4800.
// GUI thread only.
#include "ui/Dialog.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

class CSerialConnection;

class CDlg_serial_setup : public COVDialog
{
    Q_OBJECT
    Q_PROPERTY(QStringList dataList READ dataList NOTIFY changed)
    Q_PROPERTY(int port_sel READ getPortSel WRITE setPortSel NOTIFY portSelChanged)
    Q_PROPERTY(int baud_sel READ getBaudSel WRITE setBaudSel NOTIFY baudSelChanged)
    Q_PROPERTY(bool nmea_output READ getNmeaOutput WRITE setNmeaOutput NOTIFY nmeaOutputChanged)
    Q_PROPERTY(QString typed_path MEMBER typed_path)
public:
    static constexpr const char *kQmlFile = "qrc:/QT/dlg_serial_setup.qml";
    static constexpr int kBaudRates[7] = {4800, 9600, 14400, 19200, 38400, 57600, 115200};

    static CDlg_serial_setup *show_dialog(OV_HWND anchor, CSerialConnection *connection,
                                          const std::function<void(bool)> &done);
    void Init(CSerialConnection *connection);
    QStringList dataList() const { return m_dataList; }

    int port_sel = -1;
    int baud_sel = -1;
    bool nmea_output = false;
    // What the user typed into the port box when it names no listed port.
    QString typed_path;
    std::vector<std::string> device_paths;

    // The QML writes its controls' values back on accept; each value tells
    // only of itself, so a write leaves the other controls as the user set
    // them.
    int getPortSel() const { return port_sel; }
    void setPortSel(int value) { store(port_sel, value, &CDlg_serial_setup::portSelChanged); }
    int getBaudSel() const { return baud_sel; }
    void setBaudSel(int value) { store(baud_sel, value, &CDlg_serial_setup::baudSelChanged); }
    bool getNmeaOutput() const { return nmea_output; }
    void setNmeaOutput(bool value) { store(nmea_output, value, &CDlg_serial_setup::nmeaOutputChanged); }

Q_SIGNALS:
    void changed(); // the port list
    void portSelChanged();
    void baudSelChanged();
    void nmeaOutputChanged();

protected:
    void onDismiss(int code) override;

private:
    template <class T>
    void store(T &field, const T &value, void (CDlg_serial_setup::*changed)())
    {
        if (field == value)
            return;
        field = value;
        Q_EMIT(this->*changed)();
    }

    QStringList m_dataList;
    CSerialConnection *m_connection = nullptr;
    // Tells whether the connection still exists when the dialog closes.
    std::shared_ptr<bool> m_connectionAlive;
    std::function<void(bool)> m_done;
};
