#pragma once
// What a terrain mesh hands to the Quick 3D geometry that shows it. The
// geometry type lives in a QML plugin of its own ("com.orvane.ov.threed"),
// which the engine loads with the first 3D page: Quick 3D and its shader
// tools then stay out of the program until a 3D page is shown. The plugin
// knows the mesh only through this header (no symbol of the program), finds
// the interface with qobject_cast and follows the mesh's meshChanged()
// signal.
#include <QByteArray>
#include <QObject>

struct TerrainMeshData
{
    // Vertex records `stride` bytes apart: position (three floats) at 0,
    // normal at 12 and, when `texCoords`, texture coordinates at 24. Empty:
    // no mesh to show.
    QByteArray vertices;
    // One triangle strip of unsigned 32-bit indices.
    QByteArray indices;
    int stride = 24;
    bool texCoords = false;
};

class ITerrainMeshSource
{
public:
    virtual ~ITerrainMeshSource() = default;
    // The mesh to show now.
    virtual TerrainMeshData terrainMesh() const = 0;
};

#define ITerrainMeshSource_iid "com.orvane.ov.ITerrainMeshSource/1.0"
Q_DECLARE_INTERFACE(ITerrainMeshSource, ITerrainMeshSource_iid)
