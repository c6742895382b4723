#pragma once
// The Quick 3D geometry of a terrain mesh: shows what its `mesh` (an object
// with the ITerrainMeshSource interface, a ThreeDMapGeometry) holds, again
// each time the mesh announces a change. GUI thread only.
#include "threed/TerrainMeshSource.h"

#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <QtQuick3D/QQuick3DGeometry>

class TerrainGeometry : public QQuick3DGeometry
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *mesh READ mesh WRITE setMesh NOTIFY meshChanged)
public:
    explicit TerrainGeometry(QQuick3DObject *parent = nullptr);

    QObject *mesh() const { return m_mesh; }
    void setMesh(QObject *mesh);

signals:
    void meshChanged();

private slots:
    void refresh();

private:
    QPointer<QObject> m_mesh;
    ITerrainMeshSource *m_source = nullptr;
};
