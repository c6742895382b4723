#include "core/MessageBox.h"
#include "core/CopyZtlDirectory.h"
#include "ui/Dialog.h"
#include "support/QmlWarnings.h"
#include "support/Rig.h"
#include "support/TestSupport.h"
#include "support/DialogHost.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/mount.h>
#include <unistd.h>

using ovtest::waitUntil;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file under `root`, relative, sorted.
QStringList filesUnder(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

// A sparse file of `size` bytes (reads as zeros, takes no room).
void makeSparse(const QString &path, qint64 size)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.resize(size));
}

} // namespace

// What the user does in the folder chooser: picks `folder` and accepts.
void chooseIn(const QString &folder)
{
    auto *chooser = COVDialog::findLive<CDlgChooseFolder>();
    QVERIFY(chooser);
    chooser->set_dir(QUrl::fromLocalFile(folder));
    chooser->closeDialog(0);
}

class tst_CopyZtlDirectory : public QObject
{
    Q_OBJECT
    std::unique_ptr<QQuickItem> anchorItem;
    std::vector<CMessageBoxRequest> boxes;

    // Runs the copy with its dialog to the end; returns done's value (-1: none).
    int copy(const QString &from, const QString &to, const std::function<void(CDlg_progress *)> &whileRunning = {})
    {
        int result = -1;
        CopyZtlDirectory(anchorItem.get(), from.toStdString(), to.toStdString(), [&result](bool ok) { result = ok; });
        if (whileRunning)
            if (auto *dlg = COVDialog::findLive<CDlg_progress>())
                whileRunning(dlg);
        waitUntil([&] { return result != -1; }, ovtest::kHangMs);
        return result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::trapQmlWarnings();
        ovtest::isolateUserFolders();
        installDialogPresenters();
        anchorItem = std::make_unique<QQuickItem>();
        ovtest::DialogHost::instance().adopt(anchorItem.get());
        setMessageBoxPresenter([this](CMessageBoxRequest &box) {
            boxes.push_back(box);
            ovtest::pressOkOf(box);
        });
    }
    void init() { boxes.clear(); }

    void copiesChartFilesOnly()
    {
        QTemporaryDir src, dst;
        writeFile(src.filePath("a.ztl"), "new chart");
        writeFile(src.filePath("B.ZTL"), "upper case");
        writeFile(src.filePath("notes.txt"), "not a chart");
        writeFile(src.filePath(".hidden.ztl"), "hidden");
        writeFile(src.filePath("x.zt3/0001.dat"), QByteArray(3000, 'c'));
        writeFile(src.filePath("x.zt3/.skip"), "hidden in a store");
        writeFile(src.filePath("x.zt3/inner/deep.dat"), "judged by its own folder name");
        writeFile(src.filePath("sub/c.ovi"), "names");
        writeFile(src.filePath("sub/p.ovpkg"), "package");
        writeFile(src.filePath("redir/foo_kind.txt"), "redirect");
        writeFile(dst.filePath("a.ztl"), "old");

        QCOMPARE(getZtlDirectorySize(src.path().toStdString()), uint64_t(9 + 10 + 3000 + 5 + 7 + 8));
        QCOMPARE(copy(src.path(), dst.path()), 1);
        QCOMPARE(filesUnder(dst.path()), QStringList({"B.ZTL", "a.ztl", "redir/foo_kind.txt", "sub/c.ovi",
                                                      "sub/p.ovpkg", "x.zt3/0001.dat"}));
        QCOMPARE(readFile(dst.filePath("a.ztl")), QByteArray("new chart"));
        QCOMPARE(readFile(dst.filePath("x.zt3/0001.dat")), QByteArray(3000, 'c'));
        QVERIFY(boxes.empty());
        QVERIFY(COVDialog::liveDialogs().empty());

        // An empty source: the dialog closes at once and the copy succeeded.
        QTemporaryDir empty;
        QCOMPARE(copy(empty.path(), dst.path()), 1);
        QVERIFY(boxes.empty());
    }

    // Problems that used to end in success: each is reported and ends in false;
    // the other files are still copied and no half-copied file stays.
    void problemsAreReported()
    {
        QTemporaryDir src, dst;
        writeFile(src.filePath("good.ztl"), "good");
        writeFile(src.filePath("sub/c.ztl"), "in a folder that cannot be made");
        writeFile(dst.filePath("sub"), "a file where the folder should go");
        QCOMPARE(copy(src.path(), dst.path()), 0);
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].title, std::string("Error"));
        QVERIFY(QString::fromStdString(boxes[0].text).startsWith("Create Directory failed. errno="));
        QCOMPARE(readFile(dst.filePath("good.ztl")), QByteArray("good"));

        // A source that cannot be listed.
        boxes.clear();
        QCOMPARE(copy(src.filePath("missing"), dst.path()), 0);
        QCOMPARE(boxes.size(), size_t(1));
        QVERIFY(QString::fromStdString(boxes[0].text).startsWith("Could not list the folder"));

        // A chart whose bytes cannot be read (the kernel answers EIO): the
        // user's file of that name stays whole, and nothing is left beside it.
        boxes.clear();
        QTemporaryDir src2, dst2;
        writeFile(src2.filePath("fine.ztl"), "fine");
        QVERIFY(QFile::link("/proc/self/mem", src2.filePath("bad.ztl")));
        writeFile(dst2.filePath("bad.ztl"), "the user's chart");
        QCOMPARE(copy(src2.path(), dst2.path()), 0);
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(QString::fromStdString(boxes[0].text),
                 QString("Read from \"%1\" failed. errno=%2").arg(src2.filePath("bad.ztl")).arg(EIO));
        QCOMPARE(filesUnder(dst2.path()), QStringList({"bad.ztl", "fine.ztl"}));
        QCOMPARE(readFile(dst2.filePath("bad.ztl")), QByteArray("the user's chart"));
    }

    void cancelRemovesPartialFile()
    {
        QTemporaryDir src, dst;
        makeSparse(src.filePath("big.ztl"), 3LL * 1024 * 1024 * 1024);
        writeFile(dst.filePath("kept.ztl"), "an older chart");
        QVERIFY(QFile::link(src.filePath("big.ztl"), src.filePath("kept.ztl")));
        const int result = copy(src.path(), dst.path(), [](CDlg_progress *dlg) {
            QVERIFY(waitUntil([dlg] { return dlg->fraction() > 0; }, ovtest::kHangMs));
            dlg->onCancel();
        });
        QCOMPARE(result, 0);
        QVERIFY(boxes.empty());
        // Whichever file the cancel caught, no half copy is left and the
        // older chart is whole.
        QCOMPARE(filesUnder(dst.path()), QStringList({"kept.ztl"}));
        QCOMPARE(readFile(dst.filePath("kept.ztl")), QByteArray("an older chart"));
    }

    // A full disk: a small tmpfs as the target. A source over 4 GiB gets the
    // FAT32 note. The user's file of that name stays whole.
    void diskFull()
    {
        QTemporaryDir src, mnt;
        if (!ovtest::mountSmallTmpfs(mnt.path(), 512 * 1024))
            QSKIP("this process may not mount a tmpfs");
        makeSparse(src.filePath("huge.ztl"), 5LL * 1024 * 1024 * 1024);
        writeFile(src.filePath("later.ztl"), "never reached");
        writeFile(mnt.filePath("huge.ztl"), "the user's chart");
        QCOMPARE(copy(src.path(), mnt.path()), 0);
        QCOMPARE(boxes.size(), size_t(1));
        const QString text = QString::fromStdString(boxes[0].text);
        QVERIFY2(text.startsWith(QString("Write to \"%1\" failed. errno=%2").arg(mnt.filePath("huge.ztl")).arg(ENOSPC)),
                 qPrintable(text));
        QVERIFY(text.contains("\nThe file is too large for the FAT32 file system."));
        QCOMPARE(filesUnder(mnt.path()), QStringList({"huge.ztl"}));
        QCOMPARE(readFile(mnt.filePath("huge.ztl")), QByteArray("the user's chart"));
        umount(QFile::encodeName(mnt.path()).constData());
    }

    void chooserEntryPoints()
    {
        QTemporaryDir charts, backup;
        writeFile(charts.filePath("a.ztl"), "chart");

        // Cancelled chooser: done(false) and no progress dialog.
        int result = -1;
        BackupZtls(anchorItem.get(), charts.path().toStdString(), [&result](bool ok) { result = ok; });
        auto *chooser = COVDialog::findLive<CDlgChooseFolder>();
        QVERIFY(chooser);
        chooser->closeDialog(1);
        QCOMPARE(result, 0);
        QVERIFY(!COVDialog::findLive<CDlg_progress>());

        // Chosen folder: the backup copies into it.
        result = -1;
        BackupZtls(anchorItem.get(), charts.path().toStdString(), [&result](bool ok) { result = ok; });
        chooseIn(backup.path());
        QVERIFY(waitUntil([&] { return result != -1; }));
        QCOMPARE(result, 1);
        QCOMPARE(readFile(backup.filePath("a.ztl")), QByteArray("chart"));

        // Into the program: the chosen folder is the source.
        QTemporaryDir app;
        result = -1;
        CopyZtlDirectoryIntoApp(anchorItem.get(), app.path().toStdString(), [&result](bool ok) { result = ok; });
        chooseIn(backup.path());
        QVERIFY(waitUntil([&] { return result != -1; }));
        QCOMPARE(result, 1);
        QCOMPARE(readFile(app.filePath("a.ztl")), QByteArray("chart"));

        // No anchor: the chooser cannot be shown.
        result = -1;
        CopyZtlDirectoryIntoApp(OV_HWND(), app.path().toStdString(), [&result](bool ok) { result = ok; });
        QCOMPARE(result, 0);
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].title, std::string("Problem"));
        QCOMPARE(boxes[0].text, std::string("Unable to show the GTK+ Choose-Folder dialog"));
    }
};

QTEST_MAIN(tst_CopyZtlDirectory)
#include "tst_CopyZtlDirectory.moc"
