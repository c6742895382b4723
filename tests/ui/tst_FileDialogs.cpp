// The file and folder dialogs through their real QML and the toolkit's own
// dialogs in a window: a path typed into the dialog, a name saved without
// extension, the folder remembered per list of file types, cancelling, a
// dialog closed by the program, and a request whose dialog cannot be made.
#include "core/GraphicsResolution.h"
#include "core/file_save.h"
#include "core/file_utils_exchange.h"
#include "core/platform_utils.h"
#include "ui/Dialog.h"
#include "support/DialogHost.h"
#include "support/QmlWarnings.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace {

QQuickItem *findItem(QQuickItem *from, const QString &name)
{
    if (from->objectName() == name && from->isVisible())
        return from;
    for (QQuickItem *child : from->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

void touch(const QString &path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
}

} // namespace

class tst_FileDialogs : public QObject
{
    Q_OBJECT
    std::unique_ptr<QQuickItem> m_anchor;
    QTemporaryDir m_dir;

    QQuickWindow *window() const { return ovtest::DialogHost::instance().window(); }

    // The toolkit's dialog shown by the open file or folder dialog item.
    QObject *toolkitDialog(const char *name) const
    {
        for (COVDialog *d : COVDialog::liveDialogs())
            if (QObject *dialog = d->findChild<QObject *>(name))
                return dialog;
        return nullptr;
    }
    // The popups in which the toolkit draws its dialogs, in the window.
    QObjectList toolkitPopups() const
    {
        QObjectList popups;
        for (QObject *child : window()->children())
            if (child->inherits("QQuickPopup"))
                popups << child;
        return popups;
    }
    // Waits for the toolkit's dialog to show its own (QML) window contents.
    QQuickItem *waitFor(const QString &name)
    {
        QQuickItem *item = nullptr;
        // Null when it does not show in time; the caller checks.
        (void)QTest::qWaitFor([&] { return (item = findItem(window()->contentItem(), name)) != nullptr; },
                              ovtest::kHangMs);
        return item;
    }
    void typeInto(QQuickItem *field, const QString &text)
    {
        field->forceActiveFocus();
        field->setProperty("text", QString());
        for (const QChar c : text)
            QTest::keyClick(window(), c.toLatin1());
    }

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        ovtest::trapQmlWarnings();
        installDialogPresenters();
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        // The dialog's shortcuts need the keyboard.
        window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window()));
        m_anchor = std::make_unique<QQuickItem>();
        ovtest::DialogHost::instance().adopt(m_anchor.get());
        QVERIFY(QDir().mkpath(m_dir.filePath("tracks")));
        QVERIFY(QDir().mkpath(m_dir.filePath("out")));
        touch(m_dir.filePath("tracks/one.gpx"));
    }

    void cleanup()
    {
        for (COVDialog *d : std::vector<COVDialog *>(COVDialog::liveDialogs()))
            d->closeDialog(1);
        QTRY_VERIFY(COVDialog::liveDialogs().empty());
        QTRY_VERIFY(ovtest::DialogHost::instance().dialogLayer()->childItems().isEmpty());
        // The toolkit's dialogs went with ours.
        QVERIFY(toolkitPopups().isEmpty());
        QCOMPARE(inactivityHoldCount(), 0);
    }

    void filtersOfTheRequest_data()
    {
        QTest::addColumn<QString>("types");
        QTest::addColumn<QStringList>("filters");
        QTest::newRow("two") << "gpx,csv" << QStringList({"gpx files (*.gpx)", "csv files (*.csv)"});
        QTest::newRow("three") << "jpg,png,svg"
                               << QStringList({"jpg files (*.jpg)", "png files (*.png)", "svg files (*.svg)"});
        QTest::newRow("none") << "" << QStringList();
    }
    void filtersOfTheRequest()
    {
        QFETCH(QString, types);
        QFETCH(QStringList, filters);
        int calls = 0;
        std::string got = "unset";
        ImportFile(m_anchor.get(), "", types.toUtf8().constData(), [&](const std::string &p) {
            ++calls;
            got = p;
            return true;
        });
        auto *item = COVDialog::findLive<CDlgQMLFileDialog>();
        QVERIFY(item);
        QCOMPARE(item->extensions, filters);
        QObject *dialog = toolkitDialog("fileDialog");
        QVERIFY(dialog);
        QCOMPARE(dialog->property("nameFilters").toStringList(), filters);
        // Cancelled: called back once, with nothing.
        QMetaObject::invokeMethod(dialog, "reject");
        QTRY_COMPARE(calls, 1);
        QCOMPARE(got, std::string());
    }

    // Open: the path typed into the dialog's path field is the file chosen;
    // the next request with the same types starts in its folder, another
    // list still in the documents folder.
    void typedPathAndFolderMemory()
    {
        const QString wanted = m_dir.filePath("tracks/one.gpx");
        std::vector<std::string> got;
        ImportFile(m_anchor.get(), "", "gpx,csv", [&](const std::string &p) {
            got.push_back(p);
            return true;
        });
        QObject *dialog = toolkitDialog("fileDialog");
        QVERIFY(dialog);
        QCOMPARE(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(QString::fromStdString(getDocsDirectory())));
        QVERIFY(waitFor("fileDialogListView"));
        QQuickItem *bar = nullptr;
        std::function<void(QQuickItem *)> scan = [&](QQuickItem *i) {
            if (i->inherits("QQuickFolderBreadcrumbBar"))
                bar = i;
            for (QQuickItem *c : i->childItems())
                scan(c);
        };
        scan(window()->contentItem());
        QVERIFY(bar);
        QTest::keyClick(window(), Qt::Key_L, Qt::ControlModifier);
        auto *field = bar->property("textField").value<QQuickItem *>();
        QVERIFY(field);
        QTRY_VERIFY(field->isVisible());

        typeInto(field, wanted);
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_COMPARE(got.size(), size_t(1));
        QCOMPARE(got[0], wanted.toStdString());

        ImportFile(m_anchor.get(), "", "gpx,csv", [](const std::string &) { return true; });
        dialog = toolkitDialog("fileDialog");
        QCOMPARE(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(m_dir.filePath("tracks")));
        QMetaObject::invokeMethod(dialog, "reject");
        QTRY_VERIFY(COVDialog::liveDialogs().empty());

        ImportFile(m_anchor.get(), "", "csv,gpx", [](const std::string &) { return true; });
        dialog = toolkitDialog("fileDialog");
        QCOMPARE(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(QString::fromStdString(getDocsDirectory())));
        QMetaObject::invokeMethod(dialog, "reject");
    }

    // Save: the suggested name is proposed; a name typed without extension
    // gets the type's, so that importing finds the file again.
    void saveAddsExtension()
    {
        std::vector<std::string> got;
        // Start the export in the "out" folder.
        CFileOpenSaveDialog seed;
        seed.file_types = "gpx";
        seed.rememberFolder(m_dir.filePath("out").toStdString());
        ExportFileAs(m_anchor.get(), "", "Track 3.gpx", [&](const std::string &p) {
            got.push_back(p);
            return true;
        });
        QObject *dialog = toolkitDialog("fileDialog");
        QVERIFY(dialog);
        QCOMPARE(dialog->property("nameFilters").toStringList(), QStringList({"gpx files (*.gpx)"}));
        QCOMPARE(dialog->property("selectedFile").toUrl(), QUrl::fromLocalFile(m_dir.filePath("out/Track 3.gpx")));
        QQuickItem *name = waitFor("fileNameTextField");
        QVERIFY(name);
        typeInto(name, "passage");
        // A save is accepted with "Save", and no button reads "Open".
        QQuickItem *save = nullptr;
        bool open = false;
        std::function<void(QQuickItem *)> scan = [&](QQuickItem *i) {
            if (i->inherits("QQuickAbstractButton") && i->isVisible() && i->property("text").toString() == "Open")
                open = true;
            if (i->inherits("QQuickAbstractButton") && i->isVisible() && i->property("text").toString() == "Save")
                save = i;
            for (QQuickItem *c : i->childItems())
                scan(c);
        };
        scan(window()->contentItem());
        QVERIFY(save);
        QVERIFY(!open);
        QTest::mouseClick(window(), Qt::LeftButton, {},
                          save->mapToScene(QPointF(save->width() / 2, save->height() / 2)).toPoint());
        QTRY_COMPARE(got.size(), size_t(1));
        QCOMPARE(QString::fromStdString(got[0]), m_dir.filePath("out/passage.gpx"));
    }

    void multipleCancelled()
    {
        int calls = 0;
        std::vector<std::string> got{"unset"};
        ImportMultiFiles(m_anchor.get(), "", "gpx", [&](const std::vector<std::string> &p) {
            ++calls;
            got = p;
            return true;
        });
        QObject *dialog = toolkitDialog("fileDialog");
        QVERIFY(dialog);
        QCOMPARE(dialog->property("fileMode").toInt(), 1); // several files
        QMetaObject::invokeMethod(dialog, "reject");
        QTRY_COMPARE(calls, 1);
        QVERIFY(got.empty());
    }

    // Closed by the program while the toolkit's dialog is open: that goes
    // from the screen too, and the caller hears back with nothing.
    void closedByTheProgram_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::newRow("file") << false;
        QTest::newRow("folder") << true;
    }
    void closedByTheProgram()
    {
        QFETCH(bool, folder);
        std::vector<std::string> got;
        if (folder)
            QVERIFY(ChooseFolder(m_anchor.get(), std::string(), [&](const std::string &f) { got.push_back(f); }));
        else
            ImportFile(m_anchor.get(), "", "gpx", [&](const std::string &p) {
                got.push_back(p);
                return true;
            });
        QCOMPARE(toolkitPopups().size(), 1);
        QObject *popup = toolkitPopups().constFirst();
        QTRY_VERIFY(popup->property("opened").toBool());
        QCOMPARE(COVDialog::liveDialogs().size(), size_t(1));
        COVDialog::liveDialogs().front()->closeDialog(-1);
        QTRY_VERIFY(toolkitPopups().isEmpty());
        QCOMPARE(got, std::vector<std::string>({std::string()}));
    }

    // Without an anchor no dialog can be made: the caller still hears back.
    void unshowableRequestEndsCancelled()
    {
        int calls = 0;
        ImportFile(OV_HWND(), "", "gpx", [&](const std::string &p) { return ++calls && p.empty(); });
        QCOMPARE(calls, 1);
    }

    // The folder chooser starts in the folder chosen last, or in the
    // documents folder once that is gone; a cancel answers the empty text.
    void folderChooser()
    {
        QTemporaryDir chosen;
        std::vector<std::string> got;
        const auto record = [&](const std::string &f) { got.push_back(f); };
        QVERIFY(ChooseFolder(m_anchor.get(), chosen.path().toStdString(), record));
        QObject *dialog = toolkitDialog("folderDialog");
        QVERIFY(dialog);
        QCOMPARE(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(chosen.path()));
        dialog->setProperty("selectedFolder", QUrl::fromLocalFile(chosen.path()));
        QMetaObject::invokeMethod(dialog, "accept");
        QTRY_COMPARE(got.size(), size_t(1));
        QCOMPARE(got[0], chosen.path().toStdString());

        QVERIFY(ChooseFolder(m_anchor.get(), std::string(), record));
        dialog = toolkitDialog("folderDialog");
        QCOMPARE(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(chosen.path()));
        QMetaObject::invokeMethod(dialog, "reject");
        QTRY_COMPARE(got.size(), size_t(2));
        QCOMPARE(got[1], std::string());
        QTRY_VERIFY(COVDialog::liveDialogs().empty());

        const std::string gone = chosen.path().toStdString();
        chosen.remove();
        QVERIFY(ChooseFolder(m_anchor.get(), std::string(), record));
        dialog = toolkitDialog("folderDialog");
        QCOMPARE(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(QString::fromStdString(getDocsDirectory())));
        QMetaObject::invokeMethod(dialog, "reject");
        QTRY_COMPARE(got.size(), size_t(3));
        QVERIFY(!ChooseFolder(OV_HWND(), gone, record));
    }
};

QTEST_MAIN(tst_FileDialogs)
#include "tst_FileDialogs.moc"
