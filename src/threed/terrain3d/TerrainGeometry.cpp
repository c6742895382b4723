/*
 * Feeds a Quick 3D geometry from whatever ITerrainMeshSource object is set as its mesh. setMesh
 * moves the meshChanged connection to the new object and rebuilds at once; refresh copies the
 * source's vertex and index bytes and declares their layout.
 */
#include "threed/terrain3d/TerrainGeometry.h"

TerrainGeometry::TerrainGeometry(QQuick3DObject *parent) : QQuick3DGeometry(parent)
{
    // Quick 3D divides the vertex bytes by the stride: never leave it 0.
    setStride(24);
}

void TerrainGeometry::setMesh(QObject *mesh)
{
    if (mesh == m_mesh)
        return;
    if (m_mesh)
        disconnect(m_mesh, nullptr, this, nullptr);
    m_mesh = mesh;
    m_source = qobject_cast<ITerrainMeshSource *>(mesh);
    if (mesh && !m_source)
        qWarning("TerrainGeometry: the mesh given is no terrain mesh");
    // By name: the plugin links nothing of the program.
    if (m_source)
        connect(mesh, SIGNAL(meshChanged()), this, SLOT(refresh()));
    emit meshChanged();
    refresh();
}

void TerrainGeometry::refresh()
{
    // Each rebuild starts from an empty geometry, so a missing source or an empty mesh draws
    // nothing rather than the previous mesh.
    clear();
    setStride(24);
    const TerrainMeshData data = m_mesh && m_source ? m_source->terrainMesh() : TerrainMeshData();
    if (!data.vertices.isEmpty() && data.stride > 0) {
        setVertexData(data.vertices);
        setIndexData(data.indices);
        setStride(data.stride);
        setPrimitiveType(PrimitiveType::TriangleStrip);
        addAttribute(Attribute::PositionSemantic, 0, Attribute::F32Type);
        addAttribute(Attribute::NormalSemantic, 12, Attribute::F32Type);
        // Position sits at byte 0 and the normal at 12; texture coordinates at 24 are declared
        // only when the data has them.
        if (data.texCoords)
            addAttribute(Attribute::TexCoord0Semantic, 24, Attribute::F32Type);
        addAttribute(Attribute::IndexSemantic, 0, Attribute::U32Type);
    }
    update();
}
