// The command line, a second start's message, links and activity commands:
// what the user hands the program from outside.
#include "app/OrvaneAppModel.h"

#include "app/ActivityLinks.h"
#include "app/LinkDownload.h"
#include "app/Startup.h"
#include "catalogue/ChartList.h"
#include "charts/ZentileView.h"
#include "core/Attributes.h"
#include "core/GraphicsColor.h"
#include "core/MessageBox.h"
#include "core/file_utils.h"
#include "core/platform_utils.h"
#include "core/utils.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayMark.h"
#include "views/DisplayView.h"
#include "views/DisplayViewPage.h"
#include "views/DisplayViewZentile.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQuickWindow>

Q_DECLARE_LOGGING_CATEGORY(lcApp)

std::string COrvaneAppModel::activityCommand;
// Both are static, so a command that arrives before any model has a page waits here until
// onActivityCommandAttached takes it.
std::string COrvaneAppModel::activityQuery;

namespace {

// The pending file: the path of an "open" link, then the local file it is
// downloaded to or opened from.
std::string file_to_load_on_attach;

// The length is checked before the file system is asked; a folder or a missing path gives false.
bool isExistingFile(const std::string &path)
{
    return path.size() <= activity::kMaxLinkLength && QFileInfo(QString::fromStdString(path)).isFile();
}

// Lower-cased, so "Chart.ZTL" matches "ztl".
std::string lowerExtension(const std::string &path)
{
    std::string ext = extension(path);
    make_string_lower_case(ext);
    return ext;
}

// Logs the reason, then tells the user, showing the link cut down by shortLink.
void refuseLink(OV_HWND anchor, const std::string &link, const std::string &reason)
{
    qCWarning(lcApp).noquote() << "link not used:" << QString::fromStdString(reason);
    MessageBoxOK(anchor, std::string("Link Not Used"),
                 "This link was not used because " + reason + ":\n" + activity::shortLink(link));
}

// A null map gives a null view, so callers test only the view.
CZentileView *viewOf(CDisplayViewZentile *map) { return map ? map->view() : nullptr; }

} // namespace

// A reference to the namespace string: it stays valid and follows each change to the pending file.
const std::string &COrvaneAppModel::pendingFile() { return file_to_load_on_attach; }

void COrvaneAppModel::processCommandLine(const std::vector<std::string> &arguments)
{
    QStringList list;
    // Index 0 is skipped, as in argv.
    for (size_t i = 1; i < arguments.size(); ++i)
        list << QString::fromStdString(arguments[i]);
    if (!list.isEmpty())
        qCInfo(lcApp) << "command line:" << list;
    // Emitted even when the list is empty.
    Q_EMIT commandLineReceived(list);

    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        // Existing files are tested before link parsing, so a local path is never read as a link.
        if (isExistingFile(argument)) {
            // A "ztl" goes through the "open" command and is loaded the same way links are; any
            // other file is imported at once and widens m_importBounds.
            if (lowerExtension(argument) == "ztl")
                onActivityCommand("open", argument);
            else
                importFileOfAnyType(ownAnchor(), argument, m_importBounds);
            continue;
        }
        // An action that is neither a command nor a refusal is dropped without a message.
        const activity::LinkAction action = activity::actionForLink(argument);
        if (action.kind == activity::LinkAction::Command)
            onActivityCommand(action.command, action.query);
        else if (action.kind == activity::LinkAction::Refuse)
            refuseLink(ownAnchor(), argument, action.reason);
    }
    // Once all arguments are handled, the map shows everything imported, in one call.
    showImportedArea();
}

void COrvaneAppModel::messageFromAnotherInstance(quint32 instanceId, const QByteArray &message)
{
    qCInfo(lcApp) << "message from instance" << instanceId << ":" << message;
    if (QQuickWindow *w = window()) {
        // Only the minimised flag is removed; other window states are kept.
        w->setWindowStates(w->windowStates() & ~Qt::WindowMinimized);
        w->raise();
        w->requestActivate();
    }
    // The profile named there is this instance's own: what is left is the
    // command line, as at start-up.
    processCommandLine(parseCommandLine(splitInstanceMessage(message)).kept);
}

void COrvaneAppModel::onActivityCommand(const std::string &command, const std::string &query)
{
    // Only the last name of the command is kept, lower-cased, so "Open" and "x/open" both become
    // "open".
    activityCommand = basename(command);
    make_string_lower_case(activityCommand);
    activityQuery = query;
    // It runs at once only when the model has a current page; otherwise it waits in the statics.
    if (theApp && theApp->currentPageItem())
        theApp->onActivityCommandAttached();
}

void COrvaneAppModel::showImportedArea()
{
    // The bounds are cleared only when the area was shown, so a failed show is tried again by the
    // next call.
    if (m_importBounds.isValid() && ShowAreaOnTheMap(m_importBounds))
        m_importBounds = CBounds();
}

void COrvaneAppModel::onActivityCommandAttached()
{
    if (theApp != this || !m_current || !m_current->page())
        return;
    // Moved out and then cleared, because a moved-from string's contents are unspecified; a
    // command arriving while this one runs starts from empty statics.
    std::string command = std::move(activityCommand);
    const std::string query = std::move(activityQuery);
    activityCommand.clear();
    activityQuery.clear();
    if (query.size() > activity::kMaxLinkLength) {
        refuseLink(ownAnchor(), query, "the link is too long");
        return;
    }

    // "fetch" is an "open" that downloads again even when a copy is there;
    // the copy is replaced only by a complete download.
    bool downloadAgain = false;
    if (command == "fetch") {
        command = "open";
        downloadAgain = true;
    }
    activity::WebLink web;
    if (command == "open") {
        // A file still pending means a load is in progress; a second "open" is dropped until it
        // ends.
        if (!file_to_load_on_attach.empty())
            return;
        std::string scheme, host, path;
        MParseURL(query, scheme, host, path);
        // A host marks a web link; without one the path is taken as a local file. A package
        // (".ovpkg") is always downloaded again.
        if (!host.empty()) {
            web = activity::parseWebLink(query);
            if (!web.reason.empty()) {
                refuseLink(ownAnchor(), query, web.reason);
                return;
            }
            path = web.decodedPath;
            if (lowerExtension(path) == "ovpkg")
                downloadAgain = true;
        }
        file_to_load_on_attach = path;
    } else if (command == "view" || command == "mark") {
        CAttributes values;
        values.AddString(query);
        double lat = 0, lon = 0, scale = 0;
        // A key missing from the query reads as 0.
        const std::string reason = activity::readPlace(values, lat, lon, scale);
        if (!reason.empty()) {
            refuseLink(ownAnchor(), query, reason);
            return;
        }
        if (command == "view") {
            if (CZentileView *view = viewOf(FindLargestItemOfType<CDisplayViewZentile>(true))) {
                QPointer<CZentileView> shown(view);
                // The scale is passed divided by 25000 (a scale of 50000 gives 2). The QPointer
                // lets the callback skip the view if it has been destroyed before the move
                // completes.
                view->GotoBestMap(ownAnchor(), lat, lon, scale / 25000, [shown](bool ok) {
                    double centreLat = 0, centreLon = 0;
                    if (ok && shown && shown->GetCenterLatLon(centreLat, centreLon))
                        qCDebug(lcApp).nospace() << "view command: map centred at " << centreLat << ", " << centreLon;
                });
            }
        } else {
            // A link's mark shows only plain text and never carries a link
            // that the mark's menu would open in some other program.
            const std::string link = activity::plainText(values.Get("link"), activity::kMaxLinkLength);
            if (!link.empty() && !activity::isWebAddress(link)) {
                refuseLink(ownAnchor(), query, "a mark's link must be a web address (http or https)");
                return;
            }
            CZentileView *view = viewOf(FindLargestItemOfType<CDisplayViewZentile>(false));
            if (view)
                view->GotoBestMap(ownAnchor(), lat, lon, 0, [](bool) {});
            COverlayMark *mark = g_mark_manager.CreateNewMark(view, lat, lon);
            const std::string name = activity::plainText(values.Get("name"));
            if (!name.empty())
                mark->name = name;
            const std::string color = values.Get("color");
            if (!color.empty())
                mark->color.SetHash(color);
            const std::string icon = activity::plainText(values.Get("icon"));
            if (!icon.empty())
                mark->icon = icon;
            mark->category = activity::plainText(values.Get("category"));
            mark->link = link;
            // Dispatched only after every field is set.
            mark->Dispatch(COverlayObject::ADDED_OR_MOVED);
            qCDebug(lcApp) << "mark command: mark at" << lat << lon;
        }
    }

    // Both a local and a web "open" arrive here with the path in the pending file.
    if (!file_to_load_on_attach.empty()) {
        std::string &pending = file_to_load_on_attach;
        const std::string ext = lowerExtension(pending);
        // A link to a chart's chunk store or companion file opens the chart.
        if (ext == "zt3" || ext == "zld")
            pending = filename_with_extension(pending, "ztl");
        if (web.host.empty()) {
            // A local file needs no download and is imported at once.
            callback_after_file_download(true);
        } else {
            // The OVS folder is offered only when a chart list exists.
            const std::string local = activity::localFileForDownload(
                query, pending, p_chart_list ? CChartList::getOVSfolder() : std::string(), getTmpDirectory());
            if (local.empty()) {
                pending.clear();
                refuseLink(ownAnchor(), query, "it names no file");
                return;
            }
            // The rest of remotePath after the decoded path is its query; it is appended to the
            // pending path, whose extension may have changed. For "/c/x.zt3?k=1" with pending
            // "/c/x.ztl", remote is "/c/x.ztl?k=1".
            const std::string remote = pending + web.remotePath.substr(web.decodedPath.size());
            const std::string kind = lowerExtension(pending);
            // Tested on the remote name, before it is replaced by the local one.
            if (kind == "ztl" || kind == "ovpkg")
                closeAllMapsPendingDownload();
            // From here the pending file is the local path, which is the one the callback imports.
            pending = local;
            // An existing copy is used unless the command asked for a fresh download.
            if (!downloadAgain && QFileInfo::exists(QString::fromStdString(local))) {
                callback_after_file_download(true);
            } else {
                createPath(dirname(local));
                qCInfo(lcApp).noquote() << "downloading" << QString::fromStdString(activity::shortLink(query));
                // The QPointer makes a callback that arrives after the model is gone do nothing.
                QPointer<COrvaneAppModel> self(this);
                const bool started = activity::downloadLinkFile(
                    ownAnchor(), web.host, web.port, web.https, remote, local, [self](bool ok) {
                        if (self)
                            self->callback_after_file_download(ok);
                    });
                // A download that never started counts as failed, which clears the pending file
                // and reopens the maps.
                if (!started)
                    callback_after_file_download(false);
            }
        }
    }
    showImportedArea();
}

void COrvaneAppModel::callback_after_file_download(bool ok)
{
    if (!ok) {
        // A failed or cancelled download must not hold back later links.
        qCInfo(lcApp).noquote() << "download failed:" << QString::fromStdString(file_to_load_on_attach);
        file_to_load_on_attach.clear();
        // Reopens the maps that were closed before the download began.
        reopenAllMapsAfterDownload();
        return;
    }
    path_to_open.clear();
    // Taken first: the import may run another command.
    const std::string file = file_to_load_on_attach;
    // Only a regular file is imported; if the download left no file, nothing is imported.
    if (QFileInfo(QString::fromStdString(file)).isFile())
        importFileOfAnyType(ownAnchor(), file, m_importBounds);
    showImportedArea();
    // Cleared last, so an "open" that comes in during the import is still dropped.
    file_to_load_on_attach.clear();
}
