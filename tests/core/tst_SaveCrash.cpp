// A writer process saves serialised files (on its own thread and in the
// background) and the settings file over and over; the test kills it with
// SIGKILL at random moments and checks that
// every file is then a complete old or new generation, never a mix or a
// part of one. The writer is this test binary started with "--writer"; it
// reports each generation it has saved whole on its standard output, and
// each kill falls at a random point after the writer's second report of its
// run, so that every run has saved new generations of every file however
// slowly the machine runs.
#include "core/Attributes.h"
#include "core/PersistantData.h"
#include "core/Serializable.h"
#include "core/platform_utils.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <list>

namespace {

constexpr int kSettingsItems = 200;
constexpr int kRounds = 25;
const int kCounts[] = {3, 4000, 30000}; // the largest spans several stream buffers

std::string itemText(int gen, int k) { return std::string(size_t(k % 40), char('a' + gen % 26)); }

// One generation of a file: every field derives from `gen`, so a mix of two
// generations or a cut file shows.
struct Generation : CSerializable
{
    int32_t gen = 0;
    int32_t count = 0;
    bool consistent = true;
    bool Serialize(IOStream &s) override
    {
        {
            Section head(s);
            if (!head.declare_fblock(&gen, 4) || !head.declare_fblock(&count, 4))
                return false;
        }
        if (count < 0 || count > 100000)
            return false;
        for (int k = 0; k < count; ++k) {
            Section item(s);
            int32_t g = gen;
            std::string text = itemText(gen, k);
            double x = double(gen) * k;
            if (!item.declare_fblock(&g, 4) || !item.declare(text) || !item.declare_fblock(&x, 8))
                return false;
            if (s.isReading() && (g != gen || text != itemText(gen, k) || x != double(gen) * k))
                consistent = false;
        }
        Section tail(s);
        int32_t check = gen ^ 0x5a5a5a5a;
        if (!tail.declare_fblock(&check, 4))
            return false;
        return !s.isReading() || check == (gen ^ 0x5a5a5a5a);
    }
};

struct StressSettings : PersistantData
{
    StressSettings() : PersistantData("CStress") {}
    int gen = 0;
    std::list<std::string> items;
    void DeclareData() override
    {
        Declare("gen", gen);
        Declare("items", items);
    }
};

int runWriter(const std::string &folder, int firstGeneration)
{
    StressSettings settings;
    PersistantData::LoadAll("stress");
    for (int gen = firstGeneration;; ++gen) {
        // The first file is saved on this thread; the others by the file
        // writer's thread, the last one now and then by both at once (a save
        // written here then takes the place of one still on its way).
        for (size_t f = 0; f < std::size(kCounts); ++f) {
            Generation g;
            g.gen = gen;
            g.count = kCounts[f];
            const std::string path = folder + "/file" + std::to_string(f) + ".ovtf";
            if (f == 0)
                g.WriteFile(path, OV_HWND(), 0x5eed);
            else
                g.WriteFileInBackground(path, 0x5eed);
            if (f == 2 && gen % 3 == 0)
                g.WriteFile(path, OV_HWND(), 0x5eed);
        }
        CSerializable::FinishBackgroundSaves();
        settings.gen = gen;
        settings.items.clear();
        for (int i = 0; i < kSettingsItems; ++i)
            settings.items.push_back("g" + std::to_string(gen) + "-" + std::to_string(i));
        settings.modified = true;
        PersistantData::SaveAll();
        std::printf("%d\n", gen);
        std::fflush(stdout);
    }
}

// The number of the writer's next whole generation; -1 when it ended or
// reported nothing for as long as a test waits.
int nextReport(QProcess &writer, QElapsedTimer *sinceReport)
{
    while (!writer.canReadLine())
        if (!writer.waitForReadyRead(ovtest::kHangMs))
            return -1;
    bool ok = false;
    const int gen = writer.readLine().trimmed().toInt(&ok);
    if (sinceReport)
        sinceReport->restart();
    return ok ? gen : -1;
}

} // namespace

class tst_SaveCrash : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void killedWriterLeavesWholeFiles()
    {
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString();
        const std::string settingsPath = getAppDirectory() + "/stress.ini";
        for (int round = 1; round <= kRounds; ++round) {
            QProcess writer;
            writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            const int first = round * 1000000;
            writer.start(QCoreApplication::applicationFilePath(), {"--writer", dir.path(), QString::number(first)});
            QVERIFY(writer.waitForStarted());
            // Two whole generations, the time the second took, and the kill
            // at a random point of that time from the second on: anywhere
            // in the third generation or, on a machine that slows down,
            // later.
            QElapsedTimer clock;
            QCOMPARE(nextReport(writer, &clock), first);
            QCOMPARE(nextReport(writer, nullptr), first + 1);
            const qint64 generation = std::max<qint64>(clock.elapsed(), 1);
            QTest::qWait(int(QRandomGenerator::global()->bounded(generation)));
            writer.kill(); // SIGKILL
            QVERIFY(writer.waitForFinished());

            // Each file holds a whole generation, at least the second one
            // this run reported.
            for (int f = 0; f < 3; ++f) {
                const std::string path = folder + "/file" + std::to_string(f) + ".ovtf";
                Generation g;
                QVERIFY2(g.ReadFile(path, OV_HWND(), 0x5eed), path.c_str());
                QVERIFY2(g.consistent, path.c_str());
                QCOMPARE(g.count, kCounts[f]);
                QVERIFY2(g.gen >= first + 1, qPrintable(QString::number(g.gen)));
            }
            CAttributes a;
            bool complete = false;
            QVERIFY(a.AddFile(settingsPath, complete) && complete);
            const int gen = a.GetInt("CStress:gen", -1);
            QVERIFY2(gen >= first + 1, qPrintable(QString::number(gen)));
            QCOMPARE(a.GetInt("CStress:items:n", -1), kSettingsItems);
            for (int i = 0; i < kSettingsItems; ++i)
                QCOMPARE(a.GetNumbered("CStress:items", i), "g" + std::to_string(gen) + "-" + std::to_string(i));
        }
    }
};

int main(int argc, char **argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--writer") == 0) {
        QCoreApplication app(argc, argv);
        return runWriter(argv[2], std::atoi(argv[3]));
    }
    ovtest::isolateUserFolders();
    QCoreApplication app(argc, argv);
    tst_SaveCrash test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_SaveCrash.moc"
