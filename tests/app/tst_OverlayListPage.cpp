// The overlay list in the real main window (tst_AppMenus opens it from the
// key L and the overlays menu): the object selected on the chart opens
// selected with its categories open; unticking a category hides its marks
// on the chart page (pixel probes against the chart without them). A screenshot of nested categories, sub-texts, a
// partly ticked box and a selection is kept in artifacts/overlay_list/.
#include "MainWindowRig.h"

#include "support/RealDialogs.h"

#include "charts/ZentileView.h"
#include "core/GraphicsResolution.h"
#include "core/PersistantData.h"
#include "dialogs/Dlg_overlay_list.h"
#include "overlays/MarkManager.h"
#include "overlays/SelectedObject.h"
#include "overlays/TrackManager.h"
#include "ui/OVDialog.h"
#include "ui/TreeModel.h"
#include "charts/OverlayTool.h"
#include "views/DisplayViewPage.h"
#include "views/DisplayViewZentile.h"

#include <QApplication>
#include <QDir>
#include <QImage>

#include <algorithm>
#include <functional>

namespace {

// The visible text item showing `label` in a row of `tree`, and its row.
QQuickItem *rowText(QQuickItem *tree, const QString &label, QQuickItem **row = nullptr)
{
    // Walks the item tree depth first, passing down the nearest enclosing item named
    // "treeNodeLabel" as the row, and returns the first visible QQuickText-class item whose text
    // equals the label, setting `*row` to that enclosing item.
    std::function<QQuickItem *(QQuickItem *, QQuickItem *)> find = [&](QQuickItem *at, QQuickItem *inRow) {
        for (QQuickItem *c : at->childItems()) {
            // An item named "treeNodeLabel" becomes the row for itself and everything beneath it;
            // other items inherit the row from above.
            QQuickItem *r = c->objectName() == "treeNodeLabel" ? c : inRow;
            // A text with no enclosing row never matches, even if its label is equal, so texts
            // outside the tree rows are skipped.
            if (r && c->isVisible() && c->property("text").toString() == label &&
                QString(c->metaObject()->className()).startsWith("QQuickText")) {
                if (row)
                    *row = r;
                return c;
            }
            if (QQuickItem *f = find(c, r))
                return f;
        }
        // The cast gives this return the same type as `return c`, which the lambda's deduced
        // return type needs.
        return static_cast<QQuickItem *>(nullptr);
    };
    return find(tree, nullptr);
}

// Depth-first search for the first descendant whose class name starts with "TreeRowCheckBox"; null
// if the row holds none.
QQuickItem *checkBoxIn(QQuickItem *row)
{
    for (QQuickItem *c : row->childItems()) {
        if (QString(c->metaObject()->className()).startsWith("TreeRowCheckBox"))
            return c;
        if (QQuickItem *f = checkBoxIn(c))
            return f;
    }
    return nullptr;
}

// The centre in window scene coordinates, as QTest::mouseClick on the window expects.
QPoint centreOf(QQuickItem *item) { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint(); }

} // namespace

class tst_OverlayListPage : public QObject
{
    Q_OBJECT
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;
    // Places on the demo chart (the Solent, at sea).
    const double m_lat = 50.77, m_lon = -1.3;

    // Null when there is no current page or the page holds no chart window.
    CDVI_Zentile_Window *chartWindow() const
    {
        CDisplayViewPage *page = theApp->currentPageItem();
        return page ? page->findChild<CDVI_Zentile_Window *>() : nullptr;
    }
    // Null if the chart window or its map item is missing.
    CZentileView *view() const
    {
        CDVI_Zentile_Window *w = chartWindow();
        return w && w->mapItem() ? w->mapItem()->view() : nullptr;
    }
    // LatLongToScreen gives graphics-resolution pixels; dividing by graphicsResolution gives item
    // units (with resolution 2, sx 400 becomes 200), then mapToScene gives the window point in
    // logical units. Needs both view() and chartWindow() to be non-null.
    QPoint windowPointOf(double lat, double lon) const
    {
        double sx = 0, sy = 0;
        view()->LatLongToScreen(lat, lon, sx, sy);
        return chartWindow()->mapToScene(QPointF(sx / graphicsResolution, sy / graphicsResolution)).toPoint();
    }
    QImage paintedWindow()
    {
        // Asks for a repaint so the grab shows the chart's current state.
        chartWindow()->update();
        return m_window->grabWindow();
    }
    // The window once the chart's last draw found every square decoded and
    // two draws in a row give the same picture.
    QImage settledWindow()
    {
        // Starts null, so the first pass can never equal it and at least two grabs are always
        // taken.
        QImage last;
        const bool settled = QTest::qWaitFor(
            [&] {
                QImage next = paintedWindow();
                const auto &grid = view()->grid();
                const bool waiting =
                    std::any_of(grid.in_progress.begin(), grid.in_progress.end(), [](uint8_t b) { return b; });
                const bool any =
                    std::any_of(grid.current.begin(), grid.current.end(), [](auto *s) { return s != nullptr; });
                const bool done = any && !waiting && next == last;
                last = next;
                return done;
            },
            ovtest::kHangMs);
        // A null image on timeout; callers check isNull or compare sizes.
        return settled ? last : QImage();
    }
    static CDlg_overlay_list *openList()
    {
        CDlg_overlay_list *dlg = nullptr;
        // Polls for a live overlay list dialog, then waits for it to finish opening; null if
        // either wait times out.
        if (!QTest::qWaitFor([&] { return (dlg = COVDialog::findLive<CDlg_overlay_list>()) != nullptr; },
                             ovtest::kHangMs))
            return nullptr;
        return ovtest::waitOpen(dlg) ? dlg : nullptr;
    }
    static bool closeList(CDlg_overlay_list *dlg)
    {
        // The QPointer goes null once the dialog is deleted, which waitGone watches for.
        QPointer<QQuickItem> gone(dlg);
        dlg->closeDialog(1);
        return ovtest::waitGone(gone);
    }
    QQuickItem *showRow(CDlg_overlay_list *dlg, const std::string &category, const QString &label,
                        QQuickItem **row = nullptr)
    {
        // An empty category expands nothing, so the label must already be shown.
        if (!category.empty())
            dlg->tree_model->expandCategory(category);
        QQuickItem *tree = dlg->findChild<QQuickItem *>("overlayTree");
        QQuickItem *text = nullptr;
        // Posted events are drained first so the tree can rebuild after expanding, then the label
        // is polled for.
        if (!ovtest::drainPostedEvents() ||
            !QTest::qWaitFor([&] { return (text = rowText(tree, label, row)) != nullptr; }, ovtest::kHangMs))
            return nullptr;
        return text;
    }
    COverlayMark *addMark(const std::string &name, const std::string &category, double lat, double lon)
    {
        // The mark goes into g_mark_manager.marks, from which cleanup deletes it.
        auto *mark = new COverlayMark;
        mark->name = name;
        mark->category = category;
        mark->lat = lat;
        mark->lon = lon;
        mark->created_time = mark->modified_time = 1.7e9;
        g_mark_manager.marks.push_back(mark);
        // Notifies listeners of the new mark so the chart and lists pick it up.
        mark->Dispatch(COverlayObject::ADDED_OR_MOVED);
        return mark;
    }

private Q_SLOTS:
    void initTestCase()
    {
        PersistantData::LoadAll("Orvane");
        m_window = rig::openMainWindow(m_engine, QSize(1000, 700));
        QVERIFY(m_window);
        // The largest int as timeout, so the UI controls stay up for the whole run.
        theApp->setUiControlsTimeout(2147483647);
        CDisplayViewArrangementSet::shown_layout_hint = true;
        // Waits until the chart is loaded and no longer opening before any test runs.
        QTRY_VERIFY_WITH_TIMEOUT(view() && view()->chart() && !view()->isOpening(), ovtest::kHangMs);
        // Turns GPS lock off before any probe of chart pixels.
        view()->setGpsLock(false, 0, 0);
    }

    void cleanup()
    {
        COverlayTool::Deselect();
        std::vector<QPointer<COVDialog>> open;
        // Iterates a copy, since closing a dialog may change the live list.
        for (COVDialog *d : std::vector<COVDialog *>(COVDialog::liveDialogs())) {
            open.emplace_back(d);
            d->closeDialog(1);
        }
        // Gone, not only answered: the window must not outlive them.
        for (const QPointer<COVDialog> &d : open)
            QTRY_VERIFY_WITH_TIMEOUT(d.isNull(), ovtest::kHangMs);
        // A copy again, since DeleteMark may change the list; marks already deleted are skipped.
        for (COverlayMark *m : std::vector<COverlayMark *>(g_mark_manager.marks))
            if (!m->isDeleted())
                g_mark_manager.DeleteMark(m);
        QVERIFY(ovtest::drainPostedEvents());
    }

    void cleanupTestCase()
    {
        destroyMainWindow(m_engine);
        theAppEngine = nullptr;
        // Destroying the window must also clear theApp.
        QVERIFY(!theApp);
    }

    // Unticking a category in the list hides its marks on the chart: the
    // pixels at the marks return to the chart's own, while another
    // category's mark stays drawn.
    void untickingHidesOnTheChart()
    {
        // Far enough apart that no flag reaches another's probe.
        const std::vector<std::pair<double, double>> probes{{50.65, -1.65}, {50.68, -0.95}};
        // Lies in category "Other", which is never unticked.
        const std::pair<double, double> kept{50.58, -1.35};
        QVERIFY(ovtest::drainPostedEvents());
        // The chart before any mark is added, used as the reference for "nothing drawn".
        const QImage bare = settledWindow();
        addMark("Probe 1", "Probes", probes[0].first, probes[0].second);
        // In a subcategory of "Probes", so unticking "Probes" must hide it too.
        addMark("Probe 2", "Probes:Inner", probes[1].first, probes[1].second);
        addMark("Kept", "Other", kept.first, kept.second);
        const QImage drawn = settledWindow();
        // Counts differing pixels in the 7 by 7 square around the point, 49 at most; a drawn mark
        // must change more than 10.
        auto differs = [](const QImage &a, const QImage &b, QPoint at) {
            // The mark's icon covers its point and the pixels around it.
            int changed = 0;
            for (int dy = -3; dy <= 3; ++dy)
                for (int dx = -3; dx <= 3; ++dx)
                    changed += a.pixel(at + QPoint(dx, dy)) != b.pixel(at + QPoint(dx, dy));
            return changed;
        };
        QVERIFY(!bare.isNull() && bare.size() == drawn.size());
        // The grab is in device pixels; with ratio 2, logical point (300, 200) is read at pixel
        // (600, 400).
        const qreal dpr = bare.devicePixelRatio();
        auto px = [dpr](QPoint p) { return (QPointF(p) * dpr).toPoint(); };
        for (const auto &[lat, lon] : probes)
            QVERIFY(differs(bare, drawn, px(windowPointOf(lat, lon))) > 10);
        QVERIFY(differs(bare, drawn, px(windowPointOf(kept.first, kept.second))) > 10);

        theApp->focusOnMainPage();
        QTest::keyClick(m_window, Qt::Key_L);
        CDlg_overlay_list *dlg = openList();
        QVERIFY(dlg);
        QQuickItem *row = nullptr;
        // "Probes" is a top-level category row, so no expansion is needed.
        QVERIFY(showRow(dlg, "", "Probes", &row));
        QQuickItem *box = checkBoxIn(row);
        QVERIFY(box);
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(box));
        // Waits on the nested mark, which shows that the untick reached the subcategory.
        QTRY_VERIFY_WITH_TIMEOUT(!g_mark_manager.FindMark("Probe 2")->visible, ovtest::kHangMs);
        QVERIFY(closeList(dlg));
        QVERIFY(ovtest::drainPostedEvents());
        const QImage hidden = settledWindow();
        QCOMPARE(hidden.size(), bare.size());
        for (const auto &[lat, lon] : probes)
            QCOMPARE(differs(bare, hidden, px(windowPointOf(lat, lon))), 0);
        QVERIFY(differs(bare, hidden, px(windowPointOf(kept.first, kept.second))) > 10);
    }

    // The mark selected on the chart opens selected, its categories open;
    // nested categories, sub-texts, a partly ticked box. Kept as a picture.
    void selectionAndScreenshot()
    {
        // Placed at the point clicked below, so the click selects it.
        COverlayMark *chosen = addMark("Bramble Bank", "Trips:2024:May", m_lat, m_lon);
        addMark("Calshot Spit", "Trips:2024:May", 50.85, -1.45);
        // One hidden mark in "Trips:2024" beside the visible ones in "May" makes that category
        // partly ticked.
        addMark("Ryde Middle", "Trips:2024", 50.73, -1.10)->setVisible(false);
        addMark("Hamble Point", "Trips", 50.88, -1.20);
        addMark("Cowes", "", 50.62, -1.45);
        QVERIFY(ovtest::drainPostedEvents());
        // One paint so the chart has drawn the new marks before the click.
        paintedWindow();
        QTest::mouseClick(m_window, Qt::LeftButton, {}, windowPointOf(m_lat, m_lon));
        QTRY_COMPARE_WITH_TIMEOUT(GetSelectedSyncable(), static_cast<CSyncable *>(chosen), ovtest::kHangMs);

        theApp->focusOnMainPage();
        QTest::keyClick(m_window, Qt::Key_L);
        CDlg_overlay_list *dlg = openList();
        QVERIFY(dlg);
        QCOMPARE(dlg->selected, static_cast<CSyncable *>(chosen));
        TreeViewNode *may = nullptr;
        // The leaf holding the chosen mark has the "May" category node as its parent.
        forEachChildLeafNode(&dlg->tree_model->root, [&](TreeViewNode *n) {
            if (n->data == static_cast<CSyncable *>(chosen))
                may = n->parent;
        });
        // "May", "2024" and "Trips" must all have opened.
        QVERIFY(may && may->expanded && may->parent->expanded && may->parent->parent->expanded);
        // "2024" holds both the hidden "Ryde Middle" and visible marks below, so its box is partly
        // ticked.
        QCOMPARE(may->parent->checkState, int(Qt::PartiallyChecked));
        // Both rows must be visible texts before the screenshot is taken.
        QVERIFY(showRow(dlg, "", "Bramble Bank"));
        QVERIFY(showRow(dlg, "", "Ryde Middle"));
        // The picture is saved beside the test executable.
        const QString dir = QCoreApplication::applicationDirPath() + "/artifacts/overlay_list";
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(m_window->grabWindow().save(dir + "/nested_selection.png"));
    }
};

int main(int argc, char **argv)
{
    // User folders are isolated before QApplication is created.
    ovtest::isolateUserFolders();
    QApplication app(argc, argv);
    // Organization and application names are set before the tests run, since the settings they
    // pick rely on them.
    QCoreApplication::setOrganizationName("Orvane");
    QCoreApplication::setApplicationName("default");
    tst_OverlayListPage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_OverlayListPage.moc"
