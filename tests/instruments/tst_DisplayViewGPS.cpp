// The GPS altitude item's menu: "Altitude Options" opens the altitude
// settings dialog at the menu's anchor.
#include "core/ActionSheetMenu.h"
#include "core/PersistantData.h"
#include "instruments/DisplayViewGPS.h"
#include "instruments/NavigationKinds.h"
#include "ui/Dialog.h"

#include "FakeItemWindows.h"
#include "support/DialogHost.h"
#include "support/QmlWarnings.h"
#include "support/TestSupport.h"

#include <QTest>

class tst_DisplayViewGPS : public QObject
{
    Q_OBJECT
    QQuickItem m_anchor;

private Q_SLOTS:
    // Persistent data, dialog presenters and navigation kinds are all set up once here, before the
    // test makes its kind-45 item and clicks its menu entry; the anchor item is handed to the
    // dialog host so that a menu anchored on it can open a dialog.
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        ovtest::trapQmlWarnings();
        PersistantData::LoadAll("test");
        installDialogPresenters();
        installNavigationKinds();
        ovtest::DialogHost::instance().adopt(&m_anchor);
    }

    void altitudeOptionsOpensTheDialog()
    {
        CActionSheetMenu menu("");
        ovtest::FakePageWindow page;
        // Kind number 45 has to resolve to NDisplayGPS::Altitude; the as<> check below fails the
        // test if it resolves to anything else.
        ovtest::LiveItem item(45, page);
        QVERIFY(item.as<NDisplayGPS::Altitude>());
        item.item->addMenus(menu, OV_HWND(&m_anchor));
        QCOMPARE(menu.root.count(), 1);
        auto *entry = dynamic_cast<CActionSheetItem *>(menu.root.children[0]);
        QVERIFY(entry);
        QCOMPARE(entry->label, std::string("Altitude Options"));
        // No dialog may be live before the click, so the single live dialog counted afterwards can
        // only be the one this entry opened.
        QVERIFY(COVDialog::liveDialogs().empty());
        entry->itemClicked();
        QCOMPARE(COVDialog::liveDialogs().size(), size_t(1));
        COVDialog *dialog = COVDialog::liveDialogs().front();
        QVERIFY2(dialog->inherits("CDlgAltitudeSettings"), dialog->metaObject()->className());
        // The dialog's origin is compared with the anchor's point (50, 25) mapped into scene
        // coordinates.
        QCOMPARE(dialog->origin, m_anchor.mapToScene(QPointF(50, 25)));
        QPointer<COVDialog> gone(dialog);
        dialog->closeDialog(1);
        // The QPointer turns null once the closed dialog is deleted; waiting for that keeps it out
        // of liveDialogs for any later check.
        QTRY_VERIFY_WITH_TIMEOUT(gone.isNull(), ovtest::kHangMs);
    }
};

QTEST_MAIN(tst_DisplayViewGPS)
#include "tst_DisplayViewGPS.moc"
