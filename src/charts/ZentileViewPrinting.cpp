// Printing of the 2D map view: the visible chart area decoded afresh at a
// resolution that suits the paper, its map objects and a header line, on one
// page. GUI thread only.
#include "charts/ZentileViewPrinting.h"

#include "core/AppShell.h"
#include "charts/Zentile.h"
#include "charts/ZentileView.h"
#include "core/GraphicsResolution.h"

#include <QApplication>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>

#include <memory>

// The scale is the ratio of the two sizes and the shift sends from's corner onto to's corner: from
// {0,0,100,50} onto {10,20,210,120} gives a scale of 2 on both axes and a shift of (10,20), so
// (100,50) lands on (210,120).
QTransform rectToRectTransform(const FRect &from, const FRect &to)
{
    const double sx = (to.right - to.left) / (from.right - from.left);
    const double sy = (to.bottom - to.top) / (from.bottom - from.top);
    return QTransform(sx, 0, 0, sy, to.left - sx * from.left, to.top - sy * from.top);
}

// Integer halving, one level per halving: 1000 ppi with a cap of 300 goes 1000, 500, 250 and
// returns 2. A cap of zero or less always gives level 0.
int printDecodeLevel(int pixelsPerInch, int maxDPI)
{
    int level = 0;
    while (maxDPI > 0 && pixelsPerInch > maxDPI) {
        pixelsPerInch /= 2;
        ++level;
    }
    return level;
}

namespace {
// Printing never starts chunk downloads: missing data prints as what the
// chunk store holds.
int MissingDataCallback(void *, CZentile::CChunkFile *, int, int, int, int) { return 0; }
} // namespace

bool CZentile::draw(QPainter *painter, FRect source, FRect target, int level)
{
    if (level < 0)
        level = 0;
    // The rectangle is widened outward to 64-pixel boundaries: left 100.5 becomes 64 and right
    // 200.2 becomes 256, so at level 1 the decoded width is (256-64)>>1 = 96.
    const int x0 = int(source.left) & ~63;
    const int y0 = int(source.top) & ~63;
    int x1 = int(source.right) & ~63;
    if (source.right > x1)
        x1 += 64;
    int y1 = int(source.bottom) & ~63;
    if (source.bottom > y1)
        y1 += 64;
    const int w = (x1 - x0) >> level;
    const int h = (y1 - y0) >> level;
    if (w <= 0 || h <= 0)
        return true;
    // The buffer is zero-filled, so pixels the read leaves unset stay zero. The QImage below frees
    // it through its cleanup function when the image is released.
    auto *pixels = new unsigned int[size_t(w) * size_t(h)]();
    auto context = std::make_unique<ThreadDataForRead>();
    context->missing_data = MissingDataCallback;
    ReadRectRGB(x0, y0, w, h, w, level, pixels, context.get());
    const QImage image(reinterpret_cast<uchar *>(pixels), w, h, w * 4, QImage::Format_ARGB32,
                       [](void *p) { delete[] static_cast<unsigned int *>(p); }, pixels);
    // The decoded image is 2^level times smaller than the chart area it covers. The source offsets
    // and sizes are divided by that factor to pick the same area out of it.
    const double f = double(1 << level);
    painter->drawImage(QRectF(target.left, target.top, target.right - target.left, target.bottom - target.top), image,
                       QRectF((source.left - x0) / f, (source.top - y0) / f, (source.right - source.left) / f,
                              (source.bottom - source.top) / f));
    return true;
}

bool CZentileView::printsLandscape() const
{
    // A square screen prints in portrait.
    return m_screen.right - m_screen.left > m_screen.bottom - m_screen.top;
}

void CZentileView::onClickedPrint(OV_HWND anchor)
{
    Q_UNUSED(anchor);
    // With no open chart nothing happens and no busy state is set.
    if (!chart() || !chart()->isOpen())
        return;
    if (IAppShell *shell = appShell())
        shell->setAppBusy("Printing");
    QTimer::singleShot(10, this, [this] {
        if (IAppShell *shell = appShell())
            shell->setAppBusy("Printing");
        QTimer::singleShot(10, this, [this] {
            auto *printer = new QPrinter(QPrinter::HighResolution);
            printer->setPageOrientation(printsLandscape() ? QPageLayout::Landscape : QPageLayout::Portrait);
            auto *dialog = new QPrintDialog(printer, QApplication::activeWindow());
            dialog->setWindowTitle(QCoreApplication::translate("CZentileView", "Print Map"));
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            // The dialog deletes itself on close but leaves the printer alone. This handler prints
            // only on acceptance and frees the printer in both outcomes.
            QObject::connect(dialog, &QDialog::finished, this, [this, printer](int result) {
                if (result == QDialog::Accepted)
                    printWithSizeOK(*printer);
                delete printer;
                if (IAppShell *shell = appShell())
                    shell->clearAppBusy();
            });
            dialog->open();
        });
        // This runs as soon as the inner timer is queued, so the busy state set above is cleared
        // before the dialog shows.
        if (IAppShell *shell = appShell())
            shell->clearAppBusy();
    });
}

void CZentileView::printWithSizeOK(QPrinter &printer)
{
    CZentile *ztl = chart();
    if (!ztl)
        return;
    QPainter painter;
    if (!painter.begin(&printer))
        return;

    // The visible chart-image rectangle: the screen size divided by the view scale. An 800×600
    // screen at scale 2 with offset (1000,500) gives {1000,500,1400,800}.
    const FRect source{m_view.offset_x, m_view.offset_y,
                       m_view.offset_x + (m_screen.right - m_screen.left) / m_view.scale,
                       m_view.offset_y + (m_screen.bottom - m_screen.top) / m_view.scale};
    const QRect window = painter.window();
    const int x1 = window.left(), y1 = window.top(), x2 = window.right(), y2 = window.bottom();
    QSizeF inches = printer.pageLayout().fullRect(QPageLayout::Inch).size();
    if (inches.width() * inches.height() == 0)
        inches = QSizeF(8, 11);

    // After scaling by 1/m the page is (x2-x1+1)·m logical units wide. With maxPrintDPI 300, 8 in,
    // graphicsResolution 1 and 4800 device pixels, m is 0.2, so the page is 960 units wide. R and
    // B are the page's far edges in those units.
    const double m = maxPrintDPI * inches.width() * graphicsResolution / 2.5 / double(x2 - x1 + 1);
    painter.scale(1 / m, 1 / m);
    const int R = x1 + int((x2 - x1 + 1) * m) - 1;
    const int B = y1 + int((y2 - y1 + 1) * m) - 1;

    const std::string header = ztl->GetTitle() + " \xC2\xA9" + ztl->GetCopyright();
    QFont font("Arial");
    // The painter's 1/m scale also shrinks text, so a size of 8·m points comes out at 8 points on
    // paper.
    font.setPointSize(std::max(1, int(8 * m)));
    font.setBold(false);
    font.setItalic(false);
    painter.setFont(font);
    painter.setPen(QColor(0, 0, 0, 255));
    QRectF box = painter.boundingRect(QRectF(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(header));
    box.setRight(R - 2);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(header));
    painter.drawText(box, Qt::AlignRight | Qt::AlignTop, QString::fromStdString(app_website));

    const int T = int(box.top() + box.height());
    FRect target{double(x1), double(T), double(R), double(B)};
    const double sw = source.right - source.left, sh = source.bottom - source.top;
    const double h = (R - x1) * sh / sw;
    int p;
    // The area under the header is trimmed to the source's aspect ratio. For a 400×300 source, 960
    // units of width and 1200 of height, h is about 719, so the bottom moves up. p is then the
    // chart pixels per inch of paper width, 400/8 = 50.
    if (B - T > h) {
        target.bottom = T + h;
        p = int(sw / inches.width());
    } else {
        target.right = x1 + (B - T) * sw / sh;
        p = int(sh / inches.height());
    }
    ztl->draw(&painter, source, target, printDecodeLevel(p, maxPrintDPI));

    const QTransform transform = rectToRectTransform(source, target);
    // Map objects are clipped to the chart area so they stay out of the header and the trimmed
    // margin.
    painter.setClipRect(QRectF(target.left, target.top, target.right - target.left, target.bottom - target.top));
    CMapping mapping;
    for (COverlayManager *manager = COverlayManager::first; manager; manager = manager->next()) {
        manager->forEachVisibleOverlay([&](COverlayObject &object) {
            // One mapping is reused for every object, so it is cleared first. Objects whose
            // mapping does not place them in the source rectangle are not drawn.
            mapping.clear();
            object.Map(mapping, m_projection);
            if (mapping.map_to_screen(source, transform))
                object.Draw(&painter, mapping);
        });
    }
    painter.end();
}
