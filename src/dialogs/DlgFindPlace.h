#pragma once
// CDlgFindPlace ("qrc:/QT/dlg_find_place.qml"): finds what the user types
// and jumps the map there. Every keystroke rebuilds one tree from three
// sources: the place names of the chart's place-name file (from 3 characters
// on), the user's marks, routes and tracks by name or description, and the
// text read as a position in the user's position format. Rows are ordered by
// distance from the place viewed when the dialog opened; choosing a leaf
// shows it on the largest map and closes the dialog.
//
// The search text lives for the whole run (the dialog shows the last search
// again); which categories were open is kept in "find-place-cats.entf".
//
// A place file that does not read is left where it is, except a damaged copy
// that was fetched into the map shop folder: that one is set aside, so that
// the next opening fetches it anew.
// GUI thread only.
#include "core/GeoNameDatabase.h"
#include "core/SimpleGrid.h"
#include "ui/OVDialog.h"

#include <QModelIndex>
#include <QString>

#include <string>
#include <vector>

class CTreeModel;
class TreeViewNode;

class CDlgFindPlace : public COVDialog
{
    Q_OBJECT
    Q_PROPERTY(QString searchString READ searchString WRITE setSearchString NOTIFY searchStringChanged)
public:
    static constexpr const char *kQmlFile = "qrc:/QT/dlg_find_place.qml";
    static constexpr const char *kNoDatabase = "No placename database. Try search using another map";
    static constexpr const char *kHint = "Enter a placename, overlay name or grid coordinates in the space above";
    static constexpr const char *kExpansionFile = "find-place-cats.entf";

    explicit CDlgFindPlace(QQuickItem *parent = nullptr);
    ~CDlgFindPlace() override;

    // Opens the place-name file at `path` (empty: none), reads its category
    // names and builds the first tree. Called once, before the dialog shows.
    void init(const std::string &path);
    void build_list();

    QString searchString() const { return m_searchString; }
    void setSearchString(const QString &text);

    bool hasDatabase() const { return m_database.isOpen(); }
    const std::vector<std::string> &categoryNames() const { return m_categoryNames; }
    CTreeModel *treeModel() const { return m_model; }

    // Sets a place file aside when it was refused as damaged and lies in the
    // map shop folder (where fetched copies land); true when it was moved.
    static bool setAsideFetchedCopy(const std::string &path, CGeoNameDatabase::OpenError error);

    static QString m_searchString;

public Q_SLOTS:
    void onChangedSearch(const QString &text);
    void itemSelected(const QModelIndex &index, QQuickItem *item);

Q_SIGNALS:
    void searchStringChanged();

protected:
    void onDismiss(int code) override;

private:
    void addPlaces();
    void addOverlays();
    void addPosition();

    CTreeModel *m_model = nullptr;
    CGeoNameDatabase m_database;
    std::vector<std::string> m_categoryNames;
    // While build_list runs: the tree being built and its category rows.
    TreeViewNode *m_building = nullptr;
    std::vector<TreeViewNode *> m_categoryNodes;
    CSimpleGrid m_grid;
};
