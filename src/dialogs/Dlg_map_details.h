#pragma once
// CDlg_map_details ("qrc:/QT/Dlg_map_details.qml"): what one installed chart,
// or the charts under a folder of the map list, are, where they lie and the
// disk space they take; for a single chunked chart that is not built in, the
// bulk download and the map of its downloaded chunks; for charts that are
// not built in, deletion. CDlg_bulk_download ("qrc:/QT/Dlg_bulk_download.qml")
// explains the ways of downloading a chunked chart and downloads all of it.
//
// The dialogs keep copies of the catalogue entries: the catalogue may be
// rescanned while they are open. Deletion looks each chart up again by path,
// reports the charts it could not delete and leaves them listed.
//
// The chunk view adds one outline track per run of downloaded chunks; they
// are never written to the tracks file, and the Done button removes exactly
// those tracks again.
// GUI thread only.
#include "ui/OVDialog.h"
#include "catalogue/ChartOutline.h"

#include <QPointer>

#include <string>
#include <vector>

class CDlg_map_list;
class COverlayTrack;

class CDlg_map_details : public COVDialog
{
    Q_OBJECT
    Q_PROPERTY(QString details READ getDetails CONSTANT)
    Q_PROPERTY(QString path READ getPath CONSTANT)
    Q_PROPERTY(QString sizeOnDisk READ getSizeOnDisk CONSTANT)
    Q_PROPERTY(bool bulkDownloadVisible READ getBulkDownloadVisible CONSTANT)
    Q_PROPERTY(bool chunkStatusVisible READ getBulkDownloadVisible CONSTANT)
    Q_PROPERTY(bool deleteVisible READ getDeleteVisible CONSTANT)
public:
    static constexpr const char *kQmlFile = "qrc:/QT/Dlg_map_details.qml";
    // The category of the chunk outline tracks; Done removes only the
    // tracks the view made.
    static constexpr const char *kChunkCategory = "Chunk info";
    static constexpr unsigned kChunkColour = 0xFF00C800;

    explicit CDlg_map_details(QQuickItem *parent = nullptr);

    void init(const std::vector<const CChartOutline *> &charts, CDlg_map_list *mapList);
    // Takes over the map list's place, then closes itself and the list.
    void close_map_list(int code);

    QString getDetails() const;
    QString getPath() const;
    QString getSizeOnDisk() const;
    bool getBulkDownloadVisible() const;
    bool getDeleteVisible() const;

    Q_INVOKABLE void showChunks();
    Q_INVOKABLE void bulkDownload(QQuickItem *item);
    Q_INVOKABLE void deleteMaps(QQuickItem *item);

    // Deletes the charts that are not built in; the paths it could not
    // delete (those stay in the catalogue).
    static std::vector<std::string> deleteCharts(const std::vector<CChartOutline> &charts);
    // One outline track per run of downloaded chunks of an open chart,
    // added to the track list; the tracks made.
    static std::vector<COverlayTrack *> addChunkOutlines(class CZentile *chart);

    std::vector<CChartOutline> charts;
    const CChartOutline *first() const { return charts.empty() ? nullptr : &charts.front(); }
    QPointer<CDlg_map_list> mapList;
};

class CDlg_bulk_download : public COVDialog
{
    Q_OBJECT
    Q_PROPERTY(bool downloadWholeMapVisible READ getDownloadWholeMapVisible CONSTANT)
public:
    static constexpr const char *kQmlFile = "qrc:/QT/Dlg_bulk_download.qml";

    explicit CDlg_bulk_download(QQuickItem *parent = nullptr);

    void init(CDlg_map_details *details, const CChartOutline *chart);
    bool getDownloadWholeMapVisible() const { return hasChart && chart.is_chunked; }

    Q_INVOKABLE void downloadWholeMap(QQuickItem *item);

    QPointer<CDlg_map_details> details;
    CChartOutline chart;
    bool hasChart = false;
};
