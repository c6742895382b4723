// A writer process saves the page layout over and over, one more page each
// generation; the test kills it with SIGKILL after it reported a number of
// saves and checks that the layout then reads whole: an old or a new
// generation, never a part of one. The writer is this binary with "--writer".
#include "views/DisplayView.h"

#include "core/platform_utils.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <cstdio>
#include <cstring>

namespace {

// Generation g: one screen layout whose g pages are each named after g and
// hold g % 7 + 1 blank items.
void build(CDisplayViewArrangementSet &layout, int gen)
{
    layout.clear();
    layout.AddNewArrangement(900, 600);
    CDisplayViewPageSet *set = layout.getPageSet();
    set->clear();
    for (int p = 0; p < gen % 60 + 1; ++p) {
        auto *page = new CDisplayView(set);
        page->name = "gen " + std::to_string(gen);
        page->arrangement().rows = page->arrangement().columns = 20;
        for (int i = 0; i < gen % 7 + 1; ++i) {
            auto *s = dynamic_cast<CDisplayView::CItemSettings *>(CSerializable::Type::CreateId(88));
            s->setRect(i, i, 1, 1);
            page->arrangement().items.push_back(s);
        }
        set->appendPage(page);
    }
}

int runWriter(int first)
{
    CDisplayViewArrangementSet layout;
    for (int gen = first;; ++gen) {
        build(layout, gen);
        layout.changed = true;
        layout.save_layout_if_changed();
        std::printf("%d\n", gen);
        std::fflush(stdout);
    }
}

// The reverter: writes generation after generation as the backup and
// reverts the live layout to it ("Revert to Saved Layout").
int runReverter(int first)
{
    CDisplayViewArrangementSet layout;
    for (int gen = first;; ++gen) {
        build(layout, gen);
        if (!layout.WriteFileWithMagic(CDisplayViewArrangementSet::backupPath()))
            return 2;
        CDisplayViewArrangementSet reverted;
        reverted.revertToSavedLayout(0, 0);
        std::printf("%d\n", gen);
        std::fflush(stdout);
    }
}

// Checks that the live layout reads whole and is generation `atLeast` or
// later; returns its generation, or -1.
int wholeGeneration(int atLeast)
{
    CDisplayViewArrangementSet layout;
    if (!layout.ReadFileWithMagic(CDisplayViewArrangementSet::layoutPath()) || layout.pageSets().size() != 1)
        return -1;
    const auto &pages = layout.pageSets().front()->pages();
    const std::string name = pages.front()->name;
    if (name.rfind("gen ", 0) != 0)
        return -1;
    const int gen = std::atoi(name.c_str() + 4);
    if (gen < atLeast || int(pages.size()) != gen % 60 + 1)
        return -1;
    for (const CDisplayView *page : pages)
        if (page->name != name || int(page->arrangement().items.size()) != gen % 7 + 1)
            return -1;
    return gen;
}

} // namespace

class tst_PageLayoutCrash : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void killedSaveLeavesOldOrNew()
    {
        int last = 0;
        for (int round = 1; round <= 20; ++round) {
            QProcess writer;
            writer.setProcessChannelMode(QProcess::SeparateChannels);
            writer.start(QCoreApplication::applicationFilePath(), {"--writer", QString::number(round * 1000)});
            QVERIFY(writer.waitForStarted());
            // Let it finish a random number of saves, then kill it in the next.
            const int saves = 1 + int(QRandomGenerator::global()->bounded(5));
            int reported = 0;
            while (reported < saves) {
                QVERIFY(writer.waitForReadyRead(60000));
                reported += writer.readAll().count('\n');
            }
            writer.kill();
            QVERIFY(writer.waitForFinished());

            CDisplayViewArrangementSet layout;
            QVERIFY(layout.ReadFileWithMagic(CDisplayViewArrangementSet::layoutPath()));
            QCOMPARE(layout.pageSets().size(), size_t(1));
            const auto &pages = layout.pageSets().front()->pages();
            const std::string name = pages.front()->name;
            QVERIFY(name.rfind("gen ", 0) == 0);
            const int gen = std::atoi(name.c_str() + 4);
            QVERIFY(gen >= round * 1000 + saves - 1);
            QVERIFY(gen > last);
            last = gen;
            QCOMPARE(int(pages.size()), gen % 60 + 1);
            for (const CDisplayView *page : pages) {
                QCOMPARE(page->name, name);
                QCOMPARE(int(page->arrangement().items.size()), gen % 7 + 1);
            }
        }
    }

    // The program killed while it reverts the layout: the live layout is the
    // one before or the one reverted to, whole, never empty or cut.
    void killedRevertLeavesOldOrNew()
    {
        for (int round = 1; round <= 20; ++round) {
            QProcess reverter;
            reverter.setProcessChannelMode(QProcess::SeparateChannels);
            reverter.start(QCoreApplication::applicationFilePath(), {"--reverter", QString::number(round * 1000)});
            QVERIFY(reverter.waitForStarted());
            const int reverts = 1 + int(QRandomGenerator::global()->bounded(5));
            int reported = 0;
            while (reported < reverts) {
                QVERIFY(reverter.waitForReadyRead(60000));
                reported += reverter.readAll().count('\n');
            }
            reverter.kill();
            QVERIFY(reverter.waitForFinished());
            QVERIFY2(wholeGeneration(round * 1000 + reverts - 1) >= 0, qPrintable(QString("round %1").arg(round)));
        }
    }
};

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--reverter") == 0) {
        QCoreApplication app(argc, argv);
        return runReverter(std::atoi(argv[2]));
    }
    if (argc >= 3 && std::strcmp(argv[1], "--writer") == 0) {
        // The test's folders, which it handed down in the environment.
        QCoreApplication app(argc, argv);
        return runWriter(std::atoi(argv[2]));
    }
    ovtest::isolateUserFolders();
    QCoreApplication app(argc, argv);
    tst_PageLayoutCrash test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_PageLayoutCrash.moc"
