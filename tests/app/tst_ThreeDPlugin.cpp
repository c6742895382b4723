// Quick 3D comes with the first 3D page: the main window's first frames are
// shown without Quick 3D or its shader tools in the process; the first 3D
// page loads the plugin that brings them, and each layer's geometry follows
// the mesh the program builds for it. (That the meshes are drawn, draped
// with the chart, tst_ThreeDPage checks on screen.) This file links nothing
// of Quick 3D, so that the process maps it only when the plugin comes.
#include "ThreeDWindow.h"

#include "threed/TerrainMesh.h"
#include "threed/ThreeDMap.h"
#include "threed/ThreeDMapItem.h"
#include "threed/ThreeDMapTexture.h"

#include <QFile>
#include <QSignalSpy>

namespace {

// Whether a shared object whose file name starts with `name` is mapped into
// this process.
bool pluginTestMapped(const char *name)
{
    QFile maps("/proc/self/maps");
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = maps.readAll();
    return all.contains(QByteArray("/") + name);
}

} // namespace

class tst_ThreeDPlugin : public ovtest::ThreeDWindowTest
{
    Q_OBJECT

private Q_SLOTS:
    void quickThreeDComesWithTheFirstThreeDPage()
    {
        QVERIFY(pluginTestMapped("libQt6Quick."));
        // A frame of the chart page is on screen.
        QSignalSpy swapped(m_window, &QQuickWindow::frameSwapped);
        m_window->update();
        QVERIFY(swapped.wait(ovtest::kHangMs));
        for (const char *lib : {"libQt6Quick3D", "libQt6ShaderTools", "libov_terrain3d"})
            QVERIFY2(!pluginTestMapped(lib), lib);

        CDisplayViewPageSet *pages = theApp->arrangementSet().getPageSet();
        QVERIFY(pages->AddNewPage());
        theApp->onChangedCurrentPage();
        auto *item = dynamic_cast<CThreeDMapItem *>(pages->getCurrentPage()->AddFullPageItem(
            CDisplayView::CItemSettingsType::findType(CThreeDMapItem::kTypeId)));
        QVERIFY(item && item->view());
        for (const char *lib : {"libQt6Quick3D", "libQt6ShaderTools", "libov_terrain3d"})
            QVERIFY2(pluginTestMapped(lib), lib);

        // Each layer's mesh sits in a geometry of the plugin, which shows it.
        CThreeDMap *view = item->view();
        QCOMPARE(view->geometries().size(), size_t(3));
        for (ThreeDMapGeometry *mesh : view->geometries()) {
            QObject *shown = mesh->parent();
            QVERIFY(shown);
            QCOMPARE(shown->metaObject()->className(), "TerrainGeometry");
            QVERIFY(shown->inherits("QQuick3DGeometry"));
            QCOMPARE(shown->property("mesh").value<QObject *>(), mesh);
            QVERIFY(QTest::qWaitFor([&] { return mesh->resultsAccepted() > 0; }, ovtest::kHangMs));
            const TerrainMeshData data = mesh->terrainMesh();
            QCOMPARE(data.vertices, mesh->vertexBytes());
            QCOMPARE(data.indices, get_triangle_strip_indexes(mesh->numTiles(), mesh->samplesPerTile()));
            // Texture coordinates where the layer is draped with the chart.
            QCOMPARE(data.texCoords, mesh->textureItem != nullptr);
            QCOMPARE(data.stride, data.texCoords ? 32 : 24);
        }

        pages->RemoveCurrentPage();
        theApp->onChangedCurrentPage();
    }
};

int main(int argc, char **argv) { return ovtest::runThreeDTest<tst_ThreeDPlugin>(argc, argv); }
#include "tst_ThreeDPlugin.moc"
#include "moc_ThreeDWindow.cpp"
