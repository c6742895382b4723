#pragma once
// The image that drapes the chart (and, with drawOverlays, the map objects)
// over one terrain mesh: the source item of a Quick 3D texture, painted by
// its two children, a MapImagePainter with the chart area and above it an
// OverlayPainter. Before its mesh posts a job the texture opens the 3D page
// item's chart and aligns a rectangle of it with the mesh's block (the mesh
// computes texture coordinates from that alignment); when the mesh arrives
// it sizes its painters to match. GUI thread only.
#include "threed/TerrainMesh.h"

#include <QPointer>
#include <QQuickItem>

class CThreeDMap;
class MapImagePainter;
class OverlayPainter;
class ThreeDMapGeometry;

class ThreeDMapTexture : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(bool drawOverlays MEMBER drawOverlays)
public:
    explicit ThreeDMapTexture(QQuickItem *parent = nullptr);
    ~ThreeDMapTexture() override;

    // Opens the chart and aligns the texture rectangle with the block.
    void setupMapAlignment();
    // On the finest layer: switches the page item to the next more or less
    // detailed chart when terrain and chart detail drift apart.
    void changeMapScaleIfNeeded();
    // Sizes and scales the painters for a new mesh.
    void setMapTextureData();

    // The alignment a mesh job takes with it.
    MeshTextureAlignment alignment() const;

    // Texture origin and size from the chart-pixel box of a block: the box
    // widened to whole 64-pixel blocks and halved until at most 3000 pixels
    // wide. False when the box is not finite or reaches beyond 2^30 pixels
    // (too wide for any texture: zoomStep 6).
    struct Fit
    {
        int originX = 0, originY = 0;
        int width = 0, height = 0;
        int zoomStep = 0;
    };
    static bool fitTexture(const CBounds &box, Fit &fit);
    // The overlay painter's doubling k, its size and the sizing of a view:
    // paint scale and transform scale for a texture of `width` pixels.
    struct OverlayFit
    {
        int k = 0;
        double width = 0, height = 0;
        double transformScale = 0;
        double paintScale = 0;
    };
    static OverlayFit fitOverlay(double width, double height, double zoomFactor, double viewSpan,
                                 double resolution);

    QPointer<ThreeDMapGeometry> geometry;
    QPointer<CThreeDMap> view;
    bool drawOverlays = false;

    int textureWidth = 0;
    int textureHeight = 0;
    int zoomStep = 0;
    int textureOriginX = 0;
    int textureOriginY = 0;
    CBounds chartBox{1e300, -1e300, 1e300, -1e300};
    CPolynomialProjection projection;

    MapImagePainter *chartPainter() const { return m_chart; }
    OverlayPainter *overlayPainter() const { return m_overlay; }

private:
    MapImagePainter *m_chart = nullptr;
    OverlayPainter *m_overlay = nullptr;
};
