// The modes of the files the program makes. The process's file-creation mask
// is set once at start-up and stays as it was from then on, also after the
// folder copy and the gunzip; every writer makes its files and folders with
// exactly the modes that mask gives (0666 or 0777 less the mask; 0600 for
// private temporary files), never wider.
#include "core/MessageBox.h"
#include "core/CFile64.h"
#include "core/CopyZtlDirectory.h"
#include "core/PersistantData.h"
#include "core/Serializable.h"
#include "core/TypeFileOut.h"
#include "core/WebServer.h"
#include "core/file_utils.h"
#include "support/QmlWarnings.h"
#include "support/DialogHost.h"
#include "support/Rig.h"
#include "ui/Dialog.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>

using ovtest::waitUntil;

namespace {

// "chart data\n", gzipped.
const QByteArray kGzip = QByteArray::fromHex("1f8b08000000000002034bce482c2a5148492c49e40200cac584fa0b000000");

// The mask from the kernel's view of the process, read without changing it.
int currentMask()
{
    // The mask is read from the kernel's "Umask:" field in this process's status file, because
    // calling umask to learn the mask would also set a new one. The result is -1 if the file
    // cannot be opened or has no such line.
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("Umask:"))
            return line.mid(6).trimmed().toInt(nullptr, 8);
    return -1;
}

int modeOf(const QString &path)
{
    struct stat st;
    // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits. A failed stat gives -1, which never equals an expected mode.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Makes the test's own source files with plain QFile. It succeeds only when every byte is written.
bool writeFileFileModes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Turns a path into the local file-name encoding for the program's std::string file functions.
std::string S(const QString &s) { return QFile::encodeName(s).toStdString(); }

// The smallest serialisable object, one 4-byte block, saved by the "serialised save" writer
// through WriteFile.
struct Tiny : CSerializable
{
    int32_t value = 42;
    bool Serialize(IOStream &stream) override
    {
        Section section(stream);
        return section.declare_fblock(&value, 4);
    }
};

// One persistent setting under the name "tst_FileModes". The "settings save" writer raises its
// value so that each save has a change to write.
struct Settings : PersistantData
{
    Settings() : PersistantData("tst_FileModes") {}
    void DeclareData() override { Declare("value", value); }
    int value = 1;
};

} // namespace

class tst_FileModes : public QObject
{
    Q_OBJECT
    std::unique_ptr<QQuickItem> m_anchor;
    // Serves m_served over HTTP for the download writer. m_otherFileSystem is the mount point of a
    // separate tmpfs, and m_boxes records every message box shown.
    std::unique_ptr<ovtest::Rig> m_rig;
    QTemporaryDir m_served, m_sources, m_otherFileSystem;
    bool m_haveOtherFileSystem = false;
    Settings m_settings;
    std::vector<CMessageBoxRequest> m_boxes;

    // The folder copy with its dialog, to the end; its result.
    bool copyFolder(const QString &from, const QString &to)
    {
        // The result stays -1 until the copy's callback stores 0 or 1. A timeout in waitUntil
        // counts as failure.
        int result = -1;
        CopyZtlDirectory(m_anchor.get(), S(from), S(to), [&result](bool ok) { result = ok; });
        return waitUntil([&] { return result != -1; }, ovtest::kHangMs) && result == 1;
    }

    // One writer: makes something at `path` (which does not exist yet) and
    // returns the path whose mode counts, or the empty text on failure.
    struct Writer
    {
        const char *name;
        // Each expected mode is base & ~mask, so 0666 with 022 gives 0644. For a folder, 0755
        // gives the same mode as 0777 under both masks tested: 0755 under 022 and 0700 under 077.
        int base; // the mode before the mask
        std::function<QString(const QString &path)> make;
    };

    std::vector<Writer> writers()
    {
        // A writer's success flag becomes the path to check, or the empty text, which the test
        // reports under the writer's name.
        auto ok = [](bool done, const QString &path) { return done ? path : QString(); };
        std::vector<Writer> list = {
            {"write_to_file (text)", 0666, [=](const QString &p) { return ok(write_to_file(S(p), "text"), p); }},
            {"write_to_file (bytes)", 0666,
             [=](const QString &p) { return ok(write_to_file(S(p), std::vector<uint8_t>{1, 2, 3}), p); }},
            {"write_file_atomically", 0666,
             [=](const QString &p) { return ok(write_file_atomically(S(p), "abc", 3), p); }},
            {"touchFile", 0666, [=](const QString &p) { return ok(touchFile(S(p)), p); }},
            {"CopyFile", 0666,
             [=, this](const QString &p) { return ok(CopyFile(S(m_sources.filePath("plain")), S(p)), p); }},
            {"GUnzipFile", 0666,
             [=, this](const QString &p) { return ok(GUnzipFile(S(m_sources.filePath("data.gz")), S(p)), p); }},
            {"createPath", 0755, [=](const QString &p) { return ok(createPath(S(p)), p); }},
            {"CreateFileA", 0666,
             [=](const QString &p) {
                 // The file counts as made only if the handle is valid and also closes.
                 const HANDLE h = CreateFileA(QFile::encodeName(p).constData(), 1, 0, nullptr, 0, 0, 0);
                 return ok(h != INVALID_HANDLE_VALUE && CloseHandle(h), p);
             }},
            {"CFile64", 0666,
             [=](const QString &p) {
                 CFile64 f;
                 return ok(f.Open(QFile::encodeName(p).constData(), CFile64::modeReadWrite), p);
             }},
            {"CTypeFileOut", 0666,
             [=](const QString &p) {
                 CTypeFileOut out(S(p));
                 out.put(std::string("typed"));
                 return ok(out.Close(), p);
             }},
            {"serialised save", 0666,
             [=](const QString &p) {
                 Tiny tiny;
                 return ok(tiny.WriteFile(S(p)), p);
             }},
            {"settings save", 0666,
             [=, this](const QString &) {
                 // A new file each time: the save writes a fresh file and
                 // moves it over the old one.
                 ++m_settings.value;
                 m_settings.modified = true;
                 // The mode that counts is the settings file's own path, not p, because SaveAll
                 // writes where PersistantData::Filename says.
                 return ok(PersistantData::SaveAll(), QString::fromStdString(PersistantData::Filename()));
             }},
            {"download", 0666,
             [=, this](const QString &p) {
                 // Fetches the 5000-byte file.bin from the rig over loopback. The value -2 means
                 // no answer yet, and only a result of 1 counts as done.
                 CWebServer_NB client("127.0.0.1", false, false, m_rig->httpPort());
                 int result = -2;
                 client.resultCallback = [&result](int r) { result = r; };
                 client.GetFile("/file.bin", S(p));
                 return ok(waitUntil([&] { return result != -2; }, ovtest::kHangMs) && result == 1, p);
             }},
            {"folder copy (file)", 0666,
             [=, this](const QString &p) {
                 // The charts tree is copied into p. Its file a.ztl shows the mode of a copied
                 // file, and its folder sub, on the next writer, shows the mode of a copied
                 // folder.
                 return ok(createPath(S(p)) && copyFolder(m_sources.filePath("charts"), p), p + "/a.ztl");
             }},
            {"folder copy (folder)", 0755,
             [=, this](const QString &p) {
                 return ok(createPath(S(p)) && copyFolder(m_sources.filePath("charts"), p), p + "/sub");
             }},
            {"temporary file", 0600, [=](const QString &) { return QString::fromStdString(getTempFile("tmp")); }},
        };
        // Only added when the tmpfs mount worked. The file is first written on that other file
        // system and then moved into the work folder.
        if (m_haveOtherFileSystem)
            list.push_back({"rename across file systems", 0666, [=, this](const QString &p) {
                                const QString from = m_otherFileSystem.filePath("moved");
                                return ok(writeFileFileModes(from, "moved") && rename(S(from), S(p)), p);
                            }});
        return list;
    }

private Q_SLOTS:
    // The message-box presenter presses OK at once and keeps a copy of each box, so a box never
    // blocks the test but is still seen. The sources folder holds the inputs for CopyFile,
    // GUnzipFile and the folder copy.
    void initTestCase()
    {
        ovtest::trapQmlWarnings();
        ovtest::isolateUserFolders();
        installDialogPresenters();
        m_anchor = std::make_unique<QQuickItem>();
        ovtest::DialogHost::instance().adopt(m_anchor.get());
        setMessageBoxPresenter([this](CMessageBoxRequest &box) {
            m_boxes.push_back(box);
            ovtest::pressOkOf(box);
        });
        QVERIFY(writeFileFileModes(m_served.filePath("file.bin"), QByteArray(5000, 'd')));
        m_rig = std::make_unique<ovtest::Rig>(m_served.path());
        QVERIFY(m_rig->isRunning());
        QVERIFY(writeFileFileModes(m_sources.filePath("plain"), "plain"));
        QVERIFY(writeFileFileModes(m_sources.filePath("data.gz"), kGzip));
        QVERIFY(QDir().mkpath(m_sources.filePath("charts/sub")));
        QVERIFY(writeFileFileModes(m_sources.filePath("charts/a.ztl"), "chart"));
        QVERIFY(writeFileFileModes(m_sources.filePath("charts/sub/b.ztl"), "chart"));
        PersistantData::LoadAll("modes");
        // The separate file system is 1 << 20 bytes, which is 1 MiB. If mounting fails, the
        // cross-file-system writer is left out.
        m_haveOtherFileSystem = ovtest::mountSmallTmpfs(m_otherFileSystem.path(), 1 << 20);
    }
    void cleanupTestCase()
    {
        if (m_haveOtherFileSystem)
            ::umount(QFile::encodeName(m_otherFileSystem.path()).constData());
        PersistantData::appname.clear();
    }

    // The mask the program sets (077) and a wider one (022): after each path,
    // the mask is still the one set, and every writer's modes follow it.
    void writersAfterEachPath_data()
    {
        // There are six rows, one for each of the two masks after each of the three paths. The row
        // names read, for example, "077 after gunzip".
        QTest::addColumn<int>("mask");
        QTest::addColumn<QString>("path");
        for (int mask : {077, 022})
            for (const char *path : {"start", "folder copy", "gunzip"})
                QTest::newRow(qPrintable(QString("%1 after %2").arg(mask, 3, 8, QChar('0')).arg(path)))
                    << mask << QString(path);
    }
    void writersAfterEachPath()
    {
        QFETCH(int, mask);
        QFETCH(QString, path);
        ::umask(mode_t(mask));
        QTemporaryDir work;
        if (path == "folder copy")
            QVERIFY(copyFolder(m_sources.filePath("charts"), work.path()));
        else if (path == "gunzip")
            QVERIFY(GUnzipFile(S(m_sources.filePath("data.gz")), S(work.filePath("unpacked"))));
        QCOMPARE(currentMask(), mask);
        int n = 0;
        for (const Writer &w : writers()) {
            // Each writer gets its own new path (made1, made2, and so on), so none of them finds a
            // file already there.
            const QString made = w.make(work.filePath(QString("made%1").arg(++n)));
            QVERIFY2(!made.isEmpty(), w.name);
            // On a mismatch, the message shows the mode actually found as four octal digits.
            QVERIFY2(modeOf(made) == (w.base & ~mask),
                     qPrintable(QString("%1: %2").arg(w.name).arg(modeOf(made), 4, 8, QChar('0'))));
            // Checked after every writer, so a writer that changes the mask fails the test right
            // after that writer.
            QCOMPARE(currentMask(), mask);
        }
        // No path or writer may raise a message box. The presenter would have recorded any box
        // here.
        QVERIFY(m_boxes.empty());
    }
};

QTEST_MAIN(tst_FileModes)
#include "tst_FileModes.moc"
