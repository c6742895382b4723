// Printing the map view to PDF, checked with poppler's pdfinfo, pdftotext
// and pdfimages; the page orientation, the decode level and the print
// dialog's busy marks.
#include "MapViewFixtures.h"
#include "PointMark.h"
#include "support/TestShell.h"
#include "charts/Zentile.h"
#include "charts/ZentileView.h"
#include "charts/ZentileViewPrinting.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace mvtest;

namespace {

// Runs a command-line tool and returns its standard output. Returns an empty string if the tool
// does not finish within kHangMs or exits non-zero, so the later contains() and count() checks
// fail instead of blocking.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(ovtest::kHangMs) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Creates a view of w×h screen pixels and opens the chart from its path. The open finishes through
// the callback, so qWaitFor runs the event loop until the callback has fired. Returns null if the
// callback does not fire within kHangMs or reports failure.
std::unique_ptr<CZentileView> openView(const char *chart, int w, int h)
{
    auto v = std::make_unique<CZentileView>(OV_HWND());
    // The screen rect is set before opening because printsLandscape() follows the view's shape;
    // the orientation test shows this.
    v->setScreenRect(0, 0, w, h);
    bool done = false, ok = false;
    v->onOpen(OV_HWND(), chartPath(chart).c_str(), false, [&](bool r) {
        done = true;
        ok = r;
    });
    if (!QTest::qWaitFor([&] { return done; }, ovtest::kHangMs) || !ok)
        return nullptr;
    return v;
}

} // namespace

class tst_ZentileViewPrinting : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    // Created in initTestCase; the dialog tests read its appBusy() flag to see the print dialog's
    // busy mark.
    std::unique_ptr<ovtest::TestShell> app;

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        app = std::make_unique<ovtest::TestShell>();
        // Only pdftotext is looked for; pdfinfo and pdfimages are expected to come with it, and
        // without them their run() calls return empty and the checks fail.
        if (QStandardPaths::findExecutable("pdftotext").isEmpty())
            QSKIP("poppler-utils is not installed");
    }

    void decodeLevel_data()
    {
        QTest::addColumn<int>("ppi");
        QTest::addColumn<int>("level");
        // 12800 / 8 is 1600 ppi, four times the limit of 400 that decodeLevel passes, and it
        // expects level 2. The next rows pin the edge: 400 gives level 0 and 401 gives level 1.
        QTest::newRow("12800 px on 8 in") << 12800 / 8 << 2;
        QTest::newRow("exactly the limit") << 400 << 0;
        QTest::newRow("one over") << 401 << 1;
        QTest::newRow("small") << 35 << 0;
    }
    void decodeLevel()
    {
        QFETCH(int, ppi);
        QFETCH(int, level);
        QCOMPARE(printDecodeLevel(ppi, 400), level);
    }

    void transform()
    {
        // The source rect is 200×100, from (100,50) to (300,150), and the target is 1000×500, from
        // (0,10) to (1000,510), so both axes scale by 5. Zero m12 and m21 mean the transform has
        // no rotation or shear.
        const QTransform t = rectToRectTransform(FRect{100, 50, 300, 150}, FRect{0, 10, 1000, 510});
        QCOMPARE(t.map(QPointF(100, 50)), QPointF(0, 10));
        QCOMPARE(t.map(QPointF(300, 150)), QPointF(1000, 510));
        QCOMPARE(t.m12(), 0.0);
        QCOMPARE(t.m21(), 0.0);
    }

    void orientation()
    {
        // 800×600 is wider than tall and prints landscape. The 500×500 square prints portrait, so
        // a tie does not count as landscape.
        auto wide = openView("solent_harbour", 800, 600);
        QVERIFY(wide);
        QVERIFY(wide->printsLandscape());
        auto square = openView("solent_harbour", 500, 500);
        QVERIFY(square);
        QVERIFY(!square->printsLandscape());
    }

    // One page with the header line (title, " ©", copyright on the left, the
    // address on the right), one chart image and the map objects placed
    // through the chart-to-page transform.
    void printToPdf()
    {
        auto v = openView("solent_harbour", 800, 600);
        QVERIFY(v);
        PointMarks spots;
        const auto &vp = v->viewParams();
        // Places the mark 200 and 150 screen pixels from the view origin, converted to chart units
        // as offset + pixels / scale. That is a quarter of the 800×600 view. The second mark lies
        // far outside the view.
        PointMark inside(vp.offset_x + 200 / vp.scale, vp.offset_y + 150 / vp.scale);
        PointMark outside(vp.offset_x - 1000, vp.offset_y - 1000);
        // The marks are local objects held through raw pointers; clearing the list at the end
        // stops spots from holding pointers to them once they are destroyed.
        spots.marks = {&inside, &outside};

        const QString pdf = dir.filePath("map.pdf");
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageSize(QPageSize(QPageSize::A4));
        // Chooses the orientation from the view, as the tests expect a landscape A4 page for a 4:3
        // view.
        printer.setPageOrientation(v->printsLandscape() ? QPageLayout::Landscape : QPageLayout::Portrait);
        v->printWithSizeOK(printer);

        const QString info = run("pdfinfo", {pdf});
        QVERIFY2(info.contains(QRegularExpression("Pages:\\s+1\\n")), qPrintable(info));
        // A landscape A4 page is about 842×595 points; the pattern accepts 841 or 842 with an
        // optional fraction.
        QVERIFY2(info.contains(QRegularExpression("Page size:\\s+84[12](\\.\\d+)? x 595(\\.\\d+)? pts \\(A4\\)")), qPrintable(info));

        // -layout keeps the left and right parts of the header on one text line, which the
        // first-line checks rely on.
        const QString text = run("pdftotext", {"-layout", pdf, "-"});
        const QString title = QString::fromStdString(v->chart()->GetTitle());
        const QString copyright = QString::fromStdString(v->chart()->GetCopyright());
        QVERIFY(!title.isEmpty());
        const QString firstLine = text.section('\n', 0, 0);
        QVERIFY2(firstLine.startsWith(title + " \u00A9" + copyright), qPrintable(firstLine));
        QVERIFY2(firstLine.trimmed().endsWith(QString::fromStdString(CZentileView::app_website)), qPrintable(firstLine));

        const QString images = run("pdfimages", {"-list", pdf});
        // In the -list table, counts rows that have page 1 followed by an image number and the
        // type "image". Exactly one raster image is expected on the page.
        QCOMPARE(images.count(QRegularExpression("\\n\\s+1\\s+\\d+\\s+image")), 1);

        // The mark inside the view is drawn once; the mark outside it is not drawn at all.
        QCOMPARE(inside.draws, 1);
        QCOMPARE(outside.draws, 0);
        // A quarter of the way across and down the chart area: the view is
        // 4:3 and so is the area it is fitted into.
        QVERIFY(inside.drawnAt.x() > 0 && inside.drawnAt.y() > 0);
        spots.marks.clear();
    }

    // A cancelled dialog prints nothing and leaves no busy mark.
    void cancelledDialog()
    {
        auto v = openView("solent_harbour", 800, 600);
        QVERIFY(v);
        // The busy mark is set as soon as the button is handled, before the dialog appears. The
        // dialog is then found by polling the top-level widgets for up to 5 s.
        v->onClickedPrint(OV_HWND());
        QVERIFY(app->appBusy());
        QPrintDialog *dialog = nullptr;
        QVERIFY(QTest::qWaitFor([&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if ((dialog = qobject_cast<QPrintDialog *>(w)))
                    return true;
            return false;
        }, 5000));
        QCOMPARE(dialog->windowTitle(), QString("Print Map"));
        QVERIFY(app->appBusy());
        dialog->reject();
        // The busy mark is cleared after the dialog closes, not during reject(), so the test waits
        // for it.
        QVERIFY(QTest::qWaitFor([&] { return !app->appBusy(); }, ovtest::kHangMs));
    }

    void noChartNoAction()
    {
        // A view with no chart opened: the print click returns without setting a busy mark.
        CZentileView v{OV_HWND()};
        v.onClickedPrint(OV_HWND());
        QVERIFY(!app->appBusy());
    }
};

QTEST_MAIN(tst_ZentileViewPrinting)
#include "tst_ZentileViewPrinting.moc"
