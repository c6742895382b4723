/*
 * Shows a fixed picture in an image window: a background picture that the user chooses, or the
 * logo from the resources. CDVStaticImageBase makes the window and hands it the first URL and
 * scaling. CDVBackgroundImage keeps its picture path and fill flag in its settings record. Its
 * edit menu calls changeImage or setFill, and both write to the settings first and then push the
 * change to the window. changeImage copies the chosen file into the background folder and deletes
 * the previous copy only if isInsideBackgroundFolder vouches for its path.
 */
#include "views/DisplayViewImage.h"

#include "views/ViewAdaptors.h"

#include "core/ActionSheetMenu.h"
#include "core/file_utils.h"
#include "core/file_utils_exchange.h"
#include "core/platform_utils.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcImage, "ov.views.image")

namespace {

// An empty path counts as missing without asking the file system. Otherwise access() with F_OK
// checks only that the path exists, not that it can be read.
bool exists(const std::string &path) { return !path.empty() && ::access(path.c_str(), F_OK) == 0; }

QUrl localUrl(const std::string &path)
{
    // A missing file gives an empty QUrl, so the window is handed no source at all rather than a
    // path that cannot load.
    return exists(path) ? QUrl::fromLocalFile(QString::fromStdString(path)) : QUrl();
}

} // namespace

CDVStaticImageBase::CDVStaticImageBase(CDisplayView::CItemSettings &settings_, CDisplayView::IWindow &pageWindow,
                                       const QUrl &url, bool fill)
    : CItem(settings_, false)
{
    edgeFlag = true;
    window = pageWindow.CreateImageWindow(std::string());
    // The window may not be a CImageItem, and then image stays null; every member that touches the
    // window checks it first.
    image = dynamic_cast<CImageItem *>(window);
    if (image) {
        image->imageSource = url;
        image->fill = fill;
        // Both signals are sent so that the QML side takes up the first source and scaling it was
        // given.
        Q_EMIT image->imageChanged();
        Q_EMIT image->fillChanged();
    }
}

// ---- Background image ------------------------------------------------------------

CDisplayView::CItem *CDVBackgroundImage::CSettings::CreateItem(CDisplayView::IWindow &pageWindow)
{
    return new CDVBackgroundImage(*this, pageWindow);
}

bool CDVBackgroundImage::CSettings::SerializeKind(CSerializable::IOStream &stream)
{
    if (stream.isReading()) {
        // On reading, the picture section is present only if bytes remain in the record; with none
        // left, the defaults (empty path, fill) stay and nothing is consumed.
        m_hadSection = stream.position() < stream.limit();
        if (!m_hadSection)
            return true;
    } else if (!m_hadSection && path.empty() && fill) {
        return true;
    }
    CSerializable::Section section(stream);
    // The fill flag is stored as one byte, 1 or 0; on reading, any non-zero byte means fill.
    uint8_t f = fill ? 1 : 0;
    if (!section.declarefilename(path) || !section.declare_fblock(&f, 1))
        return false;
    if (stream.isReading())
        fill = f != 0;
    return true;
}

CDVBackgroundImage::CDVBackgroundImage(CSettings &settings_, CDisplayView::IWindow &pageWindow)
    : CDVStaticImageBase(settings_, pageWindow, localUrl(settings_.path), settings_.fill)
{
}

std::string CDVBackgroundImage::backgroundFolder() { return getAppDirectory("background"); }

bool CDVBackgroundImage::isInsideBackgroundFolder(const std::string &path)
{
    const QString folder = QFileInfo(QString::fromStdString(backgroundFolder())).canonicalFilePath();
    const QString file = QFileInfo(QString::fromStdString(path)).canonicalFilePath();
    if (folder.isEmpty() || file.isEmpty())
        return false;
    // The '/' keeps a sibling folder from matching: with the folder at /d/background, the file
    // /d/background2/a.png does not start with "/d/background/".
    return file.startsWith(folder + QLatin1Char('/')) && QFileInfo(file).isFile();
}

void CDVBackgroundImage::showPicture()
{
    if (!image)
        return;
    image->imageSource = localUrl(mine().path);
    Q_EMIT image->imageChanged();
}

bool CDVBackgroundImage::changeImage(const std::string &chosen)
{
    CSettings &s = mine();
    // A chosen path that names no file empties the picture and leaves the previous copy on disk.
    if (!exists(chosen)) {
        s.path.clear();
    } else {
        const QString chosenCanonical = QFileInfo(QString::fromStdString(chosen)).canonicalFilePath();
        const QString previousCanonical = QFileInfo(QString::fromStdString(s.path)).canonicalFilePath();
        // The previous copy goes only if it is a different file and lies inside the background
        // folder. Choosing the current picture again deletes nothing, yet a fresh copy is still
        // made below.
        if (!s.path.empty() && previousCanonical != chosenCanonical) {
            if (isInsideBackgroundFolder(s.path))
                ::unlink(previousCanonical.toLocal8Bit().constData());
            else
                qCDebug(lcImage) << "Kept a picture outside the background folder:" << s.path.c_str();
        }
        const std::string folder = backgroundFolder();
        QDir().mkpath(QString::fromStdString(folder));
        // makeUniqueFilename gives the copy a name that no file in the folder has yet.
        const std::string target = makeUniqueFilename(folder + "/" + filename(chosen));
        copy_file_atomically(chosen, target);
        s.path = target;
    }
    showPicture();
    ItemWasModified();
    return true;
}

void CDVBackgroundImage::setFill(bool fill)
{
    mine().fill = fill;
    if (image) {
        image->fill = fill;
        Q_EMIT image->fillChanged();
    }
    ItemWasModified();
}

void CDVBackgroundImage::addEditMenus(CActionSheetMenu &menu, OV_HWND anchor)
{
    // The item may go while a menu or the file dialog is open: the entries
    // find it again through its page.
    CDisplayView *owner = page;
    CDisplayView::CItemSettings *key = settings;
    // The menu entries hold only the page and the settings key, and live() finds the item again
    // each time. If the item is gone, or the page is null, live() returns nullptr and the entry
    // does nothing.
    auto live = [owner, key]() -> CDVBackgroundImage * {
        return owner ? dynamic_cast<CDVBackgroundImage *>(owner->arrangement().FindItem(key)) : nullptr;
    };
    menu.Add("Change Image", [live, anchor] {
        ImportFile(anchor, "image/*", "jpg,png,svg", [live](const std::string &path) {
            if (path.empty())
                return true;
            if (CDVBackgroundImage *item = live())
                item->changeImage(path);
            return true;
        });
    });
    menu.Add("Scale:To fill", [live] {
        if (CDVBackgroundImage *item = live())
            item->setFill(true);
    }, mine().fill ? 5 : 0);
    menu.Add("Scale:To fit", [live] {
        if (CDVBackgroundImage *item = live())
            item->setFill(false);
    }, mine().fill ? 0 : 5);
}

// ---- Logo ------------------------------------------------------------------------------

CDisplayView::CItem *CItemLogo::CSettings::CreateItem(CDisplayView::IWindow &pageWindow)
{
    return new CItemLogo(*this, pageWindow);
}

CItemLogo::CItemLogo(CSettings &settings_, CDisplayView::IWindow &pageWindow)
    : CDVStaticImageBase(settings_, pageWindow, QUrl(QStringLiteral("qrc:/orvane_logo.png")), false)
{
}
