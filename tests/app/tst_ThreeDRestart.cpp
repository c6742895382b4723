// The built program started again and again over one scratch home on an X
// server of the test with openbox, its only page a full-page 3D map, closed
// each time with alt+F4 and nothing touched between: every start shows the
// 3D view as the last one left it. The saved view that each end writes, as
// the independent reader decodes it, holds the same place, camera and view
// settings run after run, and the window shows the same picture.
#include "ProgramRig.h"
#include "views/DisplayView.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cmath>

namespace {

using progrig::grabWindow;
using progrig::Home;
using progrig::mainWindowId;
using progrig::Run;
using progrig::xdotool;
using progrig::XSession;

// The saved view after its file magic: the item's section (magic, chart,
// latitude, longitude, pitch, yaw, distance, height), then the view's
// (light pitch and yaw, field of view, exaggeration, GPS lock, lock point x
// and y, yaw offset, spare, lock distance).
const char *const kRestartSchema =
    R"([{"section": ["magic:-387369439", "fname", "f64", "f64", "f32", "f32", "f32", "f32"]},
    {"section": ["f32", "f32", "f32", "f64", "u8", "f64", "f64", "f64", "f64", "f64"]}])";

// The saved view's values by the independent reader: the two sections'
// fields in a row; empty when it cannot read the file.
QJsonArray savedViewValues(const QString &path)
{
    QProcess p;
    p.start(ovtest::python(), {ovtest::sourceDir() + "/tests/core/ovformats.py", "read-ovtf", kRestartSchema, path,
                        "428110502"});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning().noquote() << p.readAllStandardError();
        return {};
    }
    const QJsonObject read = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    QJsonArray all;
    if (!read["end"].toBool())
        return all;
    for (const QJsonValue &section : read["values"].toArray())
        for (const QJsonValue &v : section.toArray())
            all.append(v);
    return all;
}

// Fields of two decoded saved views that differ by more than the rounding
// of a float written again: 1e-6 degree of latitude and longitude, 1e-3
// degree of angle, 0.05 m.
QStringList savedViewDifferences(const QJsonArray &a, const QJsonArray &b)
{
    static const char *const names[] = {"magic",       "chart",          "latitude",     "longitude",
                                        "pitch",       "yaw",            "distance",     "height",
                                        "light pitch", "light yaw",      "field of view", "exaggeration",
                                        "GPS lock",    "lock point x",   "lock point y", "yaw offset",
                                        "spare",       "lock distance"};
    static const double tolerance[] = {0, 0, 1e-6, 1e-6, 1e-3, 1e-3, 0.05, 0.05, 1e-3,
                                       1e-3, 1e-4, 0, 0, 0, 0, 0, 0, 0};
    QStringList out;
    if (a.size() != 18 || b.size() != 18)
        return {QStringLiteral("fields: %1 then %2").arg(a.size()).arg(b.size())};
    for (int i = 0; i < 18; ++i) {
        const bool same = a[i].isDouble() && b[i].isDouble()
                              ? std::fabs(a[i].toDouble() - b[i].toDouble()) <= tolerance[i]
                              : a[i] == b[i];
        if (!same)
            out << QStringLiteral("%1: %2 then %3")
                       .arg(QLatin1String(names[i]),
                            QString::fromUtf8(QJsonDocument(QJsonArray{a[i]}).toJson(QJsonDocument::Compact)),
                            QString::fromUtf8(QJsonDocument(QJsonArray{b[i]}).toJson(QJsonDocument::Compact)));
    }
    return out;
}

// The share of the middle's pixels, in thousandths, whose colour differs by
// more than a little between two pictures of one size.
int changedPerMille(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return 1000;
    // The middle of the window only: the map's corner buttons and the
    // notice at the top show or hide on timers of their own, so a start
    // grabbed a little later differs there while the 3D view is the same.
    int changed = 0, all = 0;
    for (int y = a.height() / 8; y < a.height() * 7 / 8; y += 2)
        for (int x = a.width() / 8; x < a.width() * 7 / 8; x += 2, ++all) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            changed += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                           std::abs(qBlue(p) - qBlue(q)) >
                       30;
        }
    return changed * 1000 / std::max(all, 1);
}

} // namespace

class tst_ThreeDRestart : public QObject
{
    Q_OBJECT

    XSession m_x;
    Home m_home;
    QString m_shots;

    QString savedView() const { return m_home.dataFolder("default") + "/0.dv3d"; }

    // The window once it shows the 3D map and holds still (the terrain and
    // chart of the place loaded): two grabs in a row alike.
    QImage stillThreeD(const QString &id, const QString &file)
    {
        QImage last;
        const bool still = QTest::qWaitFor(
            [&] {
                QTest::qWait(700);
                const QImage next = grabWindow(id, file);
                const bool same = progrig::showsChart(next) && next == last;
                last = next;
                return same;
            },
            ovtest::kHangMs);
        return still ? last : QImage();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFileInfo(ovtest::programBinary()).isExecutable());
        for (const char *tool : {"xdotool", "import", "Xvfb", "openbox"})
            QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(), tool);
        QVERIFY(m_x.start());
        m_shots = QCoreApplication::applicationDirPath() + "/tst_ThreeDRestart_shots";
        QVERIFY(QDir().mkpath(m_shots));

        QVERIFY(progrig::writeThreeDOnlyLayout(m_home.dataFolder("default")));
    }

    // Four starts, each closed with alt+F4 once its 3D view holds still:
    // each end saves the view the one before saved, and from the second
    // start on (the map controls and the first start's notices faded) each
    // shows the picture the one before showed.
    void sameViewEveryStart()
    {
        std::vector<QImage> shots;
        std::vector<QJsonArray> saved;
        for (int start = 1; start <= 4; ++start) {
            Run run(m_home, {}, m_x.runEnvironment());
            const QString id = mainWindowId();
            QVERIFY2(!id.isEmpty(), run.log().constData());
            const QImage shot = stillThreeD(id, m_shots + QStringLiteral("/start%1.png").arg(start));
            QVERIFY2(progrig::showsChart(shot), qPrintable(QStringLiteral("start %1").arg(start)));
            shots.push_back(shot);
            xdotool({"windowactivate", "--sync", id});
            xdotool({"key", "alt+F4"});
            QVERIFY2(run.finish(), run.log().constData());
            QCOMPARE(run.exitCode(), 0);
            const QJsonArray values = savedViewValues(savedView());
            QCOMPARE(values.size(), 18);
            saved.push_back(values);
        }
        int compared = 0;
        for (size_t i = 1; i < shots.size(); ++i) {
            const QStringList differ = savedViewDifferences(saved[i - 1], saved[i]);
            QVERIFY2(differ.isEmpty(), qPrintable(QStringLiteral("start %1: ").arg(i + 1) + differ.join("; ")));
            if (i < 2)
                continue;
            const int changed = changedPerMille(shots[i - 1], shots[i]);
            QVERIFY2(changed <= 5, qPrintable(QStringLiteral("start %1: %2 per mille of the picture changed")
                                                  .arg(i + 1)
                                                  .arg(changed)));
            ++compared;
        }
        QCOMPARE(compared, 2);
    }
};

int main(int argc, char **argv)
{
    // This process only drives the program: it needs no screen of its own.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ovtest::isolateUserFolders();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Orvane");
    QCoreApplication::setApplicationName("default");
    tst_ThreeDRestart test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_ThreeDRestart.moc"
