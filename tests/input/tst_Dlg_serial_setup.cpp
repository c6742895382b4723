// The serial setup dialog: the port list from the enumeration, the choices
// it preselects and what accepting stores.
#include "input/Dlg_serial_setup.h"
#include "input/QTSerialConnection.h"

#include "support/QmlWarnings.h"
#include "support/DialogHost.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QSerialPortInfo>
#include <QTemporaryDir>
#include <QTest>

#include <set>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

using Ports = std::vector<CSerialConnection::PortInfo>;
// Lets Ports serve as a QTest data column.
Q_DECLARE_METATYPE(Ports)

// A plain file typed as a port, in a folder of this process (suites
// running at once never share it).
static QString typedPortFile()
{
    // Static, so one folder lives until the process exits and every data row gets the same path.
    static QTemporaryDir folder;
    return folder.path() + "/typed_port";
}

class tst_Dlg_serial_setup : public QObject
{
    Q_OBJECT
    QQuickItem m_anchor;

    // The lambda reads m_ports when the dialog enumerates, so each test sets m_ports before
    // calling open; the callback writes the dialog's result into *result.
    CDlg_serial_setup *open(CSerialConnection &c, bool *result)
    {
        CSerialConnection::enumerate_ports = [this] { return m_ports; };
        c.Configure(OV_HWND(&m_anchor), [result](bool ok) { *result = ok; });
        // Null if Configure opened no dialog; every caller checks with QVERIFY before use.
        return COVDialog::findLive<CDlg_serial_setup>();
    }
    Ports m_ports;

private Q_SLOTS:
    void initTestCase()
    {
        // Warnings from the dialog's QML are trapped from the start of the run.
        ovtest::trapQmlWarnings();
        ovtest::isolateUserFolders();
        PersistantData::LoadAll("test");
        installDialogPresenters();
        // The anchor item is the parent handed to every dialog this suite opens.
        ovtest::DialogHost::instance().adopt(&m_anchor);
    }

    // From the rows, the rate table puts 4800 at index 0, 9600 at 1, 38400 at 4 and 57600 at 5;
    // without ports the port selection is -1.
    void listing_data()
    {
        QTest::addColumn<Ports>("ports");
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("baud");
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<int>("port_sel");
        QTest::addColumn<int>("baud_sel");
        // No box opens empty: the device and rate in use, or else the first
        // port and 4800. Virtual consoles are never offered.
        QTest::newRow("no ports: nothing to choose") << Ports{} << "" << 0 << QStringList{} << -1 << 0;
        QTest::newRow("description in parentheses")
            << Ports{{"ttyUSB0", "GPS receiver", "/dev/ttyUSB0"}, {"ttyS0", "", "/dev/ttyS0"}} << "/dev/ttyS0" << 38400
            << QStringList{"ttyUSB0 (GPS receiver)", "ttyS0"} << 1 << 4;
        QTest::newRow("nothing saved: first port, 4800")
            << Ports{{"ttyUSB0", "", "/dev/ttyUSB0"}, {"ttyS0", "", "/dev/ttyS0"}} << "" << 0
            << QStringList{"ttyUSB0", "ttyS0"} << 0 << 0;
        // The saved rate is still preselected, even though its device is left out of the list.
        QTest::newRow("saved tty0 is not offered") << Ports{} << "/dev/tty0" << 57600 << QStringList{} << -1 << 5;
        QTest::newRow("saved device gone: first port")
            << Ports{{"ttyACM0", "", "/dev/ttyACM0"}} << "/dev/ttyUSB9" << 4800 << QStringList{"ttyACM0"} << 0 << 0;
        // A saved path that is not a device is not listed, but its rate of 9600 still selects
        // index 1.
        QTest::newRow("saved plain file is not offered") << Ports{} << QDir::tempPath() << 9600 << QStringList{} << -1
                                                         << 1;
        QTest::newRow("rate not in the table: 4800") << Ports{} << "" << 1234 << QStringList{} << -1 << 0;
    }
    void listing()
    {
        QFETCH(Ports, ports);
        QFETCH(QString, device);
        QFETCH(int, baud);
        QFETCH(QStringList, list);
        QFETCH(int, port_sel);
        QFETCH(int, baud_sel);
        m_ports = ports;
        CSerialConnection c;
        // Setup gives the connection the device and rate that the dialog should preselect.
        c.Setup(device.toStdString(), baud);
        bool result = true;
        CDlg_serial_setup *d = open(c, &result);
        QVERIFY(d);
        QCOMPARE(d->dataList(), list);
        QCOMPARE(d->port_sel, port_sel);
        QCOMPARE(d->baud_sel, baud_sel);
        // Closing with 1 cancels; result starts true so a false proves the callback ran.
        d->closeDialog(1);
        QVERIFY(!result);
    }

    // The machine's ports are the ones the toolkit's own enumeration finds.
    void systemPortsAgreeWithToolkit()
    {
        // Sets, so only the locations count, not their order.
        std::set<std::string> toolkit, ours;
        for (const QSerialPortInfo &p : QSerialPortInfo::availablePorts())
            toolkit.insert(p.systemLocation().toStdString());
        for (const auto &p : CSerialConnection::systemPorts())
            ours.insert(p.location);
        QCOMPARE(ours, toolkit);
    }

    // A made tty class folder: consoles and pseudo terminals have no device;
    // an 8250 slot without a UART is no port; USB adapters are named by
    // their product.
    void systemPortsFromSysfs()
    {
        QTemporaryDir sys;
        // Parent folders are always made, but the file only when content is given, so a path
        // ending "/x" just makes its folder.
        auto make = [&](const QString &path, const QByteArray &content = {}) {
            QVERIFY(QDir().mkpath(QFileInfo(sys.filePath(path)).path()));
            if (!content.isNull()) {
                QFile f(sys.filePath(path));
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(content);
            }
        };
        // The product sits on the USB device, two levels above the ttyUSB0 folder and one above
        // the interface that ttyACM0 links to; both ports are expected to take its name.
        make("usb/1-1/product", "GNSS receiver\n");
        make("usb/1-1/1-1:1.0/ttyUSB0/x");
        make("usb/1-1/1-1:1.0/interface", "CDC data\n");
        // The ttyS3 slot links its driver to serial8250 with no UART behind it, and the result
        // must leave it out.
        make("platform/serial8250/x");
        make("platform/serial8250/tty/ttyS3/x");
        // tty0 and ptmx have dev files but no device link, and neither is expected in the result.
        make("tty/tty0/dev", "4:0\n");
        make("tty/ptmx/dev", "5:2\n");
        make("tty/ttyUSB0/dev", "188:0\n");
        make("tty/ttyACM0/dev", "166:0\n");
        make("tty/ttyS3/dev", "4:67\n");
        QVERIFY(QFile::link(sys.filePath("usb/1-1/1-1:1.0/ttyUSB0"), sys.filePath("tty/ttyUSB0/device")));
        QVERIFY(QFile::link(sys.filePath("usb/1-1/1-1:1.0"), sys.filePath("tty/ttyACM0/device")));
        QVERIFY(QFile::link(sys.filePath("platform/serial8250/tty/ttyS3"), sys.filePath("tty/ttyS3/device")));
        QVERIFY(QFile::link(sys.filePath("platform/serial8250"), sys.filePath("platform/serial8250/tty/ttyS3/driver")));
        // Enumerates the made tree in place of the system's tty class folder.
        const Ports ports = CSerialConnection::systemPorts(sys.filePath("tty").toStdString());
        QStringList got;
        for (const auto &p : ports)
            got << QString::fromStdString(p.name + "|" + p.description + "|" + p.location);
        // Each location is /dev/ plus the name, not the sysfs path; the expected order is ttyACM0
        // then ttyUSB0.
        QCOMPARE(got, (QStringList{"ttyACM0|GNSS receiver|/dev/ttyACM0", "ttyUSB0|GNSS receiver|/dev/ttyUSB0"}));
    }

    void acceptStoresTheChoice()
    {
        m_ports = {{"ttyUSB0", "", "/dev/ttyUSB0"}};
        // Cleared first, so the comparison below shows exactly what accepting adds.
        CDataConnection::output_filters.clear();
        CSerialConnection c;
        bool result = false;
        CDlg_serial_setup *d = open(c, &result);
        QVERIFY(d);
        d->port_sel = 0;
        // Index 5 is 57600, as the stored default below shows.
        d->baud_sel = 5;
        // Turning on NMEA output stores the single filter "Allow *".
        d->nmea_output = true;
        d->closeDialog(0);
        QVERIFY(result);
        QCOMPARE(CSerialConnection::default_device, std::string("/dev/ttyUSB0"));
        QCOMPARE(CSerialConnection::default_baud, 57600);
        QCOMPARE(c.device_path, std::string("/dev/ttyUSB0"));
        QCOMPARE(CDataConnection::output_filters, (std::list<std::string>{"Allow *"}));
    }

    // Without any port, an accept with nothing typed changes nothing.
    void acceptWithoutPortChangesNothing()
    {
        m_ports = {};
        CSerialConnection::default_device = "/dev/keep";
        CSerialConnection c;
        c.Setup("", 0);
        bool result = true;
        CDlg_serial_setup *d = open(c, &result);
        QVERIFY(d);
        // Accepting with no port and nothing typed reports false and keeps the saved default
        // device.
        d->closeDialog(0);
        QVERIFY(!result);
        QCOMPARE(CSerialConnection::default_device, std::string("/dev/keep"));
    }

    // A path typed into the port box: a pseudo terminal is taken (and
    // offered again next time); a plain file or a virtual console is not.
    void typedPath_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("taken");
        // The empty path is replaced at run time by the pseudo terminal made in typedPath.
        QTest::newRow("pty") << "" << true;
        QTest::newRow("plain file") << typedPortFile() << false;
        QTest::newRow("console") << "/dev/tty0" << false;
        // A bare name that matches a listed port resolves to that port's location, /dev/ttyUSB3.
        QTest::newRow("listed port by name") << "ttyUSB3" << true;
    }
    void typedPath()
    {
        QFETCH(QString, typed);
        QFETCH(bool, taken);
        // grantpt and unlockpt make the slave side openable; ptsname then gives its path.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0);
        const QString pty = QString::fromLocal8Bit(::ptsname(master));
        if (typed.isEmpty())
            typed = pty;
        // Creates an empty regular file, so the plain-file row types a path that exists.
        QFile plain(typedPortFile());
        QVERIFY(plain.open(QIODevice::WriteOnly));
        m_ports = {{"ttyUSB3", "", "/dev/ttyUSB3"}};
        // A marker, so an unchanged default shows that the typed path was refused.
        CSerialConnection::default_device = "/dev/keep";
        CSerialConnection c;
        bool result = false;
        CDlg_serial_setup *d = open(c, &result);
        QVERIFY(d);
        d->typed_path = typed;
        d->closeDialog(0);
        // Refused: the marker stays; a pty: its own path; the listed name: the port's location.
        const std::string expected = !taken ? "/dev/keep" : typed == pty ? pty.toStdString() : "/dev/ttyUSB3";
        QCOMPARE(CSerialConnection::default_device, expected);
        // On reopening, the accepted pty is listed after the enumerated port and preselected at
        // index 1.
        if (taken && typed == pty) {
            CSerialConnection again;
            d = open(again, &result);
            QVERIFY(d);
            QCOMPARE(d->dataList(), (QStringList{"ttyUSB3", pty}));
            QCOMPARE(d->port_sel, 1);
            d->closeDialog(1);
        }
        // Removes the file and closes the master so later rows start without them.
        plain.remove();
        ::close(master);
    }

    // The connection goes while its dialog is open: the choice is still
    // stored, the result is false.
    void connectionGoneWhileOpen()
    {
        m_ports = {{"ttyUSB2", "", "/dev/ttyUSB2"}};
        auto *c = new CSerialConnection;
        bool result = true;
        CDlg_serial_setup *d = open(*c, &result);
        // Deleted while its dialog is still open.
        delete c;
        d->port_sel = 0;
        d->baud_sel = 0;
        d->nmea_output = false;
        // Accepting still stores the choice (index 0 gives 4800) and, with NMEA output off, leaves
        // no output filter, but reports false.
        d->closeDialog(0);
        QVERIFY(!result);
        QCOMPARE(CSerialConnection::default_device, std::string("/dev/ttyUSB2"));
        QCOMPARE(CSerialConnection::default_baud, 4800);
        QVERIFY(CDataConnection::output_filters.empty());
    }
};

// Needs a full GUI application, since the dialog's QML items run in it.
QTEST_MAIN(tst_Dlg_serial_setup)
#include "tst_Dlg_serial_setup.moc"
