// A painted window that keeps a texture of its own (the chart's) against a
// plain painted item painting the same picture beside it in one window: the
// same pixels on screen after a first frame, a small change, no change, a
// whole shift, a resize, a hide and show, and a paint that leaves parts for
// the clear; on OpenGL the rows uploaded follow what changed and the texture
// is made again after a resize. Registered at pixel ratio 1 and 2; run on
// the X server when there is one (OpenGL), else offscreen (software).
#include "views/ViewAdaptors.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// What both items paint: a picture with smooth edges and fine lines, shifted
// by `shift`, with a small box at `box`; where `holes` is set, the right
// third is left unpainted (the clear shows there).
struct OwnTextureScene
{
    QPointF shift;
    QPointF box{40, 40};
    bool holes = false;

    void paint(QPainter *p, QSizeF size) const
    {
        const double w = holes ? size.width() * 2 / 3 : size.width();
        p->fillRect(QRectF(0, 0, w, size.height()), QColor(20, 60, 110));
        p->save();
        p->setClipRect(QRectF(0, 0, w, size.height()));
        p->translate(shift);
        for (int i = -4; i < 40; ++i) {
            p->setPen(QPen(QColor(200, 180 - i * 3, 40 + i * 4), 1.3));
            p->drawLine(QPointF(i * 23.5, -50), QPointF(i * 17.25 + 90, size.height() + 50));
        }
        QPainterPath path;
        path.addEllipse(QPointF(150, 120), 70.5, 40.25);
        p->setBrush(QColor(240, 240, 200, 180));
        p->drawPath(path);
        p->restore();
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(250, 80, 60));
        p->drawRoundedRect(QRectF(box, QSizeF(30, 18)), 5, 5);
    }
};

class OwnTextureWindow : public CPaintAdaptor_q
{
public:
    explicit OwnTextureWindow(QQuickItem *parent, const OwnTextureScene &scene) : CPaintAdaptor_q(parent), s(scene)
    {
        setOpaquePainting(true);
        setOwnTexture(true);
    }
    void paint(QPainter *painter) override { s.paint(painter, size()); }
    bool paintsEveryPixel() const override { return !s.holes; }
    const OwnTextureScene &s;
};

class PlainPaintedWindow : public QQuickPaintedItem
{
public:
    PlainPaintedWindow(QQuickItem *parent, const OwnTextureScene &scene) : QQuickPaintedItem(parent), s(scene)
    {
        setOpaquePainting(true);
        setAntialiasing(true);
    }
    void paint(QPainter *painter) override { s.paint(painter, size()); }
    const OwnTextureScene &s;
};

} // namespace

class tst_OwnTexture : public QObject
{
    Q_OBJECT
    OwnTextureScene scene;
    std::unique_ptr<QQuickWindow> window;
    OwnTextureWindow *own = nullptr;
    PlainPaintedWindow *plain = nullptr;
    bool openGL = false;

    void place(QSizeF size)
    {
        own->setSize(size);
        plain->setSize(size);
        plain->setX(size.width() + 10);
        window->resize(int(2 * size.width() + 10), int(size.height()));
    }

    // Both halves of a grab of the window, in device pixels.
    bool samePixels(QString &why)
    {
        const QImage grab = window->grabWindow().convertToFormat(QImage::Format_RGB32);
        const qreal dpr = window->effectiveDevicePixelRatio();
        const QSize pixels = own->size().toSize() * dpr;
        const QImage a = grab.copy(QRect(QPoint(0, 0), pixels));
        const QImage b = grab.copy(QRect(QPoint(int(plain->x() * dpr), 0), pixels));
        if (grab.isNull() || a.size() != pixels || b.size() != pixels) {
            why = QString("grab of %1x%2").arg(grab.width()).arg(grab.height());
            return false;
        }
        for (int y = 0; y < pixels.height(); ++y)
            for (int x = 0; x < pixels.width(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y)) {
                    why = QString("(%1, %2): %3 against %4")
                              .arg(x)
                              .arg(y)
                              .arg(a.pixel(x, y), 8, 16)
                              .arg(b.pixel(x, y), 8, 16);
                    return false;
                }
        return true;
    }

    void repaint()
    {
        own->update();
        plain->update();
    }

private Q_SLOTS:
    void init()
    {
        scene = OwnTextureScene();
        window = std::make_unique<QQuickWindow>();
        own = new OwnTextureWindow(window->contentItem(), scene);
        plain = new PlainPaintedWindow(window->contentItem(), scene);
        place(QSizeF(320, 200));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        openGL = window->rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL;
        // On the X server the scene graph is OpenGL's (Mesa here).
        if (QGuiApplication::platformName() == "xcb")
            QVERIFY(openGL);
    }

    void cleanup() { window.reset(); }

    // Each step changes the scene and then both items repaint; the grab
    // shows the same pixels in both halves, and on OpenGL the rows sent
    // follow the change: all of them, those of the box, none.
    void framesMatchThePaintedItem()
    {
        struct Step
        {
            const char *name;
            std::function<void(OwnTextureScene &)> change;
            enum { All, Few, None } rows;
        };
        // The first frame is the one the window showed with. The window
        // shows two textures in turn, each two frames behind when its turn
        // comes: it gets what changed over the last two frames.
        const auto still = [](OwnTextureScene &) {};
        const Step steps[] = {
            {"first frame", nullptr, Step::All},
            {"the second texture's first frame", still, Step::All},
            {"nothing changes", still, Step::None},
            {"the box moves", [](OwnTextureScene &s) { s.box += QPointF(6, 3); }, Step::Few},
            {"the other texture follows the box", still, Step::Few},
            {"nothing changes again", still, Step::None},
            {"the picture shifts", [](OwnTextureScene &s) { s.shift += QPointF(7, 2); }, Step::All},
            {"a fractional shift", [](OwnTextureScene &s) { s.shift += QPointF(0.5, 0.25); }, Step::All},
            {"the other texture follows the shift", still, Step::All},
            {"the box goes back", [](OwnTextureScene &s) { s.box -= QPointF(6, 3); }, Step::Few},
        };
        const int height = int(own->height() * window->effectiveDevicePixelRatio());
        for (const Step &step : steps) {
            if (step.change) {
                step.change(scene);
                repaint();
            }
            QString why;
            QVERIFY2(samePixels(why), qPrintable(QString("%1: %2").arg(step.name, why)));
            const CPaintAdaptor_q::FrameUpload upload = own->lastFrameUpload();
            QCOMPARE(upload.ownTexture, openGL);
            if (!openGL)
                continue;
            switch (step.rows) {
            case Step::All:
                QVERIFY2(upload.rows == height, step.name);
                break;
            case Step::Few:
                QVERIFY2(upload.rows > 0 && upload.rows < height / 4, step.name);
                break;
            case Step::None:
                QVERIFY2(upload.rows == 0, step.name);
                break;
            }
            QCOMPARE(upload.textures, 1);
        }
    }

    // A new size makes a new texture and picture; smaller, then larger again.
    void resizeMakesTheTextureAgain()
    {
        QString why;
        QVERIFY2(samePixels(why), qPrintable(why));
        const QSizeF sizes[] = {QSizeF(200, 150), QSizeF(333, 211)};
        int made = own->lastFrameUpload().textures;
        for (const QSizeF &size : sizes) {
            place(size);
            // The X server takes the new size in its own time.
            const QSize pixels = QSize(int(2 * size.width() + 10), int(size.height())) *
                                 window->effectiveDevicePixelRatio();
            QTRY_COMPARE(window->grabWindow().size(), pixels);
            scene.box += QPointF(2, 1);
            repaint();
            QVERIFY2(samePixels(why), qPrintable(why));
            if (openGL)
                QCOMPARE(own->lastFrameUpload().textures, ++made);
        }
    }

    // Hidden and shown again (the scene graph may let its nodes and context
    // go meanwhile), the window shows its picture whole, then keeps
    // following changes.
    void hideAndShow()
    {
        QString why;
        QVERIFY2(samePixels(why), qPrintable(why));
        window->hide();
        QTRY_VERIFY(!window->isExposed());
        scene.shift += QPointF(3, 3);
        repaint();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY2(samePixels(why), qPrintable(why));
        scene.box += QPointF(5, 0);
        repaint();
        QVERIFY2(samePixels(why), qPrintable(why));
    }

    // A paint that leaves parts unpainted gets the clear there, as a painted
    // item's; with every pixel painted again nothing of the clear remains.
    void unpaintedPartsAreCleared()
    {
        scene.holes = true;
        repaint();
        QString why;
        QVERIFY2(samePixels(why), qPrintable(why));
        scene.holes = false;
        repaint();
        QVERIFY2(samePixels(why), qPrintable(why));
        scene.holes = true;
        scene.shift += QPointF(1, 0);
        repaint();
        QVERIFY2(samePixels(why), qPrintable(why));
    }
};

int main(int argc, char **argv)
{
    // Drawn on the X server of xvfb-run through OpenGL, where the window
    // keeps its own texture; the offscreen platform draws with the software
    // scene graph, where it stays a painted item.
    if (qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    // The application, and with it the X display and its OpenGL driver,
    // stays to the end of the process, as the program's does: a driver let go
    // earlier leaves a few blocks the leak checker cannot name.
    static auto *app = new QApplication(argc, argv);
    Q_UNUSED(app);
    tst_OwnTexture test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_OwnTexture.moc"
