// Track sections drawn in runs, as the map view's draw queue hands them over:
// the frame is pixel for pixel the one of drawing every section alone with
// its own Draw, and that one the frame of plain painter calls a section
// (tracks interleaved in the drawing order, a selected track's
// halo, dashes, a section off screen in the middle of a track, a painter
// clipped to a strip, lines running far beyond the picture), and the
// painter's pen and hints are what they were before.
#include "charts/OverlayTool.h"
#include "core/GraphicsResolution.h"
#include "core/PersistantData.h"
#include "overlays/MarkManager.h"
#include "overlays/TrackManager.h"

#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <map>

namespace {

// The selection tool holding one section, as the track tool does.
struct HoldingTool : COverlayTool
{
    explicit HoldingTool(COverlayObject *held) : COverlayTool(nullptr, nullptr, nullptr), m_held(held) {}
    COverlayObject *GetSelectedTrackSection(COverlayObject **track) override
    {
        if (track)
            *track = nullptr;
        return m_held;
    }
    COverlayObject *m_held;
};

using Mappings = std::map<uint32_t, COverlayObject::CMapping>;

void mapTracks(Mappings &mappings)
{
    mappings.clear();
    for (COverlayTrack *t : g_track_manager) {
        for (CTrackSection *s : t->sections) {
            COverlayObject::CMapping &m = mappings[s->GetKey()];
            m.object = s;
            for (int i = 0; i < s->count; ++i)
                m.image.push_back(FPoint{(s->points[i].lon - 10) * 1e4, (s->points[i].lat - 45) * 1e4});
            m.count = s->count;
            m.kind = COverlayObject::CMapping::HIT_POLYLINE;
            m.set_bounds();
        }
    }
}

enum Way { BY_HAND, ALONE, QUEUED };

// Each visible section's thinned line drawn by plain painter calls, as the
// sections drew before they were drawn in runs: an antialiased polyline in
// the track's pen, after the halo of a selected track.
void drawByHand(QPainter &p, const COverlayObject::CMapping &m)
{
    const auto *section = static_cast<const CTrackSection *>(m.object);
    const CLineAppearance &look = section->track->line_appearance;
    std::vector<QPointF> line;
    for (int i : thinnedForScreen(m.screen))
        line.emplace_back(m.screen[size_t(i)].x, m.screen[size_t(i)].y);
    const QPen before = p.pen();
    p.setRenderHint(QPainter::Antialiasing);
    if (COverlayTool::the_tool && COverlayTool::the_tool->GetSelectedTrackSection(nullptr) &&
        static_cast<CTrackSection *>(COverlayTool::the_tool->GetSelectedTrackSection(nullptr))->track == section->track) {
        p.setPen(QPen(QColor(0, 0, 0, 0x5F), (1.1 * look.width + 1.4) * graphicsResolution, Qt::SolidLine, Qt::SquareCap,
                      Qt::BevelJoin));
        p.drawPolyline(line.data(), int(line.size()));
    }
    static const Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine};
    p.setPen(QPen(look.color.toQColor(), look.width * graphicsResolution, styles[look.style], Qt::SquareCap,
                  Qt::BevelJoin));
    // An opaque solid line goes as its segments, a translucent or dashed one
    // as one polyline.
    if (look.style == 0 && look.color.toQColor().alpha() == 255) {
        std::vector<QLineF> segments;
        for (size_t i = 0; i + 1 < line.size(); ++i)
            segments.emplace_back(line[i], line[i + 1]);
        p.drawLines(segments.data(), int(segments.size()));
    } else {
        p.drawPolyline(line.data(), int(line.size()));
    }
    p.setPen(before);
    p.setRenderHint(QPainter::Antialiasing, false);
}

QImage frame(Mappings &mappings, const COverlayObject::CViewParams &view, Way way, const QRect &clip, QPen &penAfter,
             bool &antialiasedAfter)
{
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    if (!clip.isNull())
        p.setClipRect(clip);
    const QPen before(Qt::green, 3, Qt::DashLine);
    p.setPen(before);
    COverlayDrawQueue queue(&p);
    for (auto &[key, m] : mappings) {
        m.move_screen();
        if (!m.map_to_screen(view))
            continue;
        if (way == QUEUED)
            queue.draw(m);
        else if (way == ALONE)
            m.object->Draw(&p, m);
        else
            drawByHand(p, m);
    }
    queue.flush();
    penAfter = p.pen();
    antialiasedAfter = p.testRenderHint(QPainter::Antialiasing);
    return image;
}

} // namespace

class tst_TrackDrawRuns : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        PersistantData::LoadAll("trackdrawruns");
        g_track_manager.folder = m_dir.path().toStdString();
        g_mark_manager.folder = m_dir.path().toStdString();
    }
    void cleanup()
    {
        COverlayTool::Deselect();
        g_track_manager.ClearAll();
    }

    void sameFrameAsOneByOne_data()
    {
        QTest::addColumn<bool>("interleaved");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("style");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QRect>("clip");
        QTest::newRow("tracks one after another") << false << -1 << 0 << 1.0 << QRect();
        QTest::newRow("tracks interleaved") << true << -1 << 0 << 1.0 << QRect();
        QTest::newRow("halo of a selected track") << true << 1 << 0 << 1.0 << QRect();
        QTest::newRow("dashes, reduced") << false << 0 << 1 << 0.37 << QRect();
        QTest::newRow("dots, magnified") << true << 2 << 2 << 2.5 << QRect();
        // A solid line stroked only near what can show: the same pixels.
        QTest::newRow("magnified beyond the picture") << true << 1 << 0 << 2.5 << QRect();
        QTest::newRow("clipped to a strip across") << true << 1 << 0 << 1.0 << QRect(0, 141, 400, 24);
        QTest::newRow("clipped to a strip down, magnified") << false << -1 << 0 << 2.5 << QRect(296, 0, 24, 300);
        QTest::newRow("dashes clipped to a strip") << false << 0 << 1 << 1.0 << QRect(0, 141, 400, 24);
    }
    void sameFrameAsOneByOne()
    {
        QFETCH(bool, interleaved);
        QFETCH(int, selected);
        QFETCH(int, style);
        QFETCH(double, scale);
        QFETCH(QRect, clip);
        graphicsResolution = 1.5;
        // Three tracks of 300 points (five sections each); interleaved,
        // their sections are made in turn, so their keys alternate and each
        // track's sections come in runs of one.
        QRandomGenerator rng(17);
        std::vector<COverlayTrack *> tracks;
        double heading[3], x[3], y[3];
        for (int t = 0; t < 3; ++t) {
            tracks.push_back(new COverlayTrack);
            g_track_manager.push_back(tracks.back());
            tracks[t]->line_appearance.color = GraphicsColor(t * 0.4f, 0.3f, 1 - t * 0.4f, t == 1 ? 0.6f : 1.0f);
            tracks[t]->line_appearance.width = 1.5f + t;
            tracks[t]->line_appearance.style = style;
            heading[t] = rng.bounded(360.0);
            x[t] = 100 + 60 * t;
            y[t] = 150;
        }
        for (int i = 0; i < 300 * 3; ++i) {
            const int t = interleaved ? i % 3 : i / 300;
            heading[t] += rng.bounded(60.0) - 30;
            x[t] += 1.3 * std::cos(heading[t] * M_PI / 180);
            y[t] += 1.3 * std::sin(heading[t] * M_PI / 180);
            tracks[size_t(t)]->addPoint(CTrackPoint{45 + y[t] * 1e-4, 10 + x[t] * 1e-4, 1.7e9 + i, 0, 0}, false);
        }
        QCOMPARE(tracks[0]->sections.size(), size_t(5));
        if (selected >= 0)
            new HoldingTool(tracks[size_t(selected)]->sections[2]);
        Mappings mappings;
        mapTracks(mappings);
        // The view leaves a section of the middle of the first track off
        // screen: the run of its track is broken there.
        COverlayObject::CViewParams view;
        view.scale = scale;
        view.offset_x = 40 - 200 / scale;
        view.offset_y = 150 - 150 / scale;
        view.visible = FRect{view.offset_x, view.offset_y, view.offset_x + 400 / scale, view.offset_y + 300 / scale};
        COverlayObject::CMapping &middle = mappings[tracks[0]->sections[2]->GetKey()];
        middle.bounds = FRect{-1e6, -1e6, -1e6 + 1, -1e6 + 1};

        QPen handPen, alonePen, queuedPen;
        bool handAA = true, aloneAA = true, queuedAA = true;
        const QImage byHand = frame(mappings, view, BY_HAND, clip, handPen, handAA);
        const QImage alone = frame(mappings, view, ALONE, clip, alonePen, aloneAA);
        const QImage queued = frame(mappings, view, QUEUED, clip, queuedPen, queuedAA);
        int inked = 0;
        for (int yy = 0; yy < alone.height(); ++yy)
            for (int xx = 0; xx < alone.width(); ++xx)
                inked += alone.pixel(xx, yy) != qRgb(255, 255, 255);
        QVERIFY2(inked > (clip.isNull() ? 1000 : 50), qPrintable(QString::number(inked)));
        QCOMPARE(alone, byHand);
        QCOMPARE(queued, alone);
        QCOMPARE(queuedPen, QPen(Qt::green, 3, Qt::DashLine));
        QCOMPARE(queuedPen, alonePen);
        QVERIFY(!queuedAA && !aloneAA);
    }
};

int main(int argc, char **argv)
{
    ovtest::isolateUserFolders();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    tst_TrackDrawRuns test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_TrackDrawRuns.moc"
