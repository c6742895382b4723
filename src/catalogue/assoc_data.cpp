// Associated data of charts (for example the place-name file "ovi"): found
// beside the chart, through redirect files in the map shop folder's "redir"
// folder, or fetched from the file server, whose "/redir/<name>_<kind>.txt"
// gives the data file's address. Names and kinds that would leave the map
// shop folder are refused. GUI thread only.
#include "core/MessageBox.h"
#include "ui/Dialog.h"
#include "catalogue/CPackageCatalog.h"
#include "catalogue/ChartList.h"
#include "catalogue/MapShop.h"
#include "catalogue/ShopLog.h"
#include "charts/Zentile.h"
#include "core/WebServer.h"
#include "core/file_utils.h"
#include "core/platform_utils.h"
#include "core/utils.h"

#include <sys/stat.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

// An empty path counts as missing without a stat call. A path that stat accepts counts as present,
// whether it is a file, a folder or anything else.
bool exists(const std::string &path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// A name or kind that becomes part of a file name: no separators, not "..".
bool safeComponent(const std::string &text)
{
    // For example, "roads" and "..x" pass, while "a/b", "c\\d", "." and ".." fail.
    return !text.empty() && text != "." && text != ".." && text.find_first_of("/\\") == std::string::npos;
}

// Makes a path inside the map shop folder relative to it. With the folder "/m", the path
// "/m/a/b.ovi" gives "a/b.ovi". The paths "/m/" and "/mx/a", and any other path, come back
// unchanged.
std::string stripOVS(const std::string &path)
{
    const std::string ovs = CChartList::getOVSfolder();
    if (path.size() > ovs.size() + 1 && path.compare(0, ovs.size(), ovs) == 0 && path[ovs.size()] == '/')
        return path.substr(ovs.size() + 1);
    return path;
}

// Records `path` as the fallback for `kind` in "redir/<kind>.default.txt", which
// getDefaultAssocFile reads back. An unsafe kind writes nothing.
void writeDefaultAssoc(const std::string &path, const std::string &kind)
{
    if (!safeComponent(kind))
        return;
    replace_file_text(CChartList::getOVSfolder() + "/redir/" + kind + ".default.txt", stripOVS(path));
}

// Cuts spaces, tabs, CR and LF from both ends of bytes [0, n). For example, "  x\r\n" with n 5
// gives "x", and an all-blank slice gives an empty string.
std::string trimmed(const char *bytes, int n)
{
    int a = 0, b = n;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (a < b && blank(bytes[a]))
        ++a;
    while (b > a && blank(bytes[b - 1]))
        --b;
    return std::string(bytes + a, size_t(b - a));
}

// One server lookup: the progress data the dialog shows, the web client and
// the redirect buffer.
struct AssocLookup : CProgressDialogData
{
    // end() hands the client to deleteLater rather than deleting it, because end() is reached from
    // inside the client's own result callbacks.
    std::unique_ptr<CWebServer_NB> web;
    // Holds the first redirect reply; the result check refuses replies of 1000 bytes or more.
    std::vector<char> buffer = std::vector<char>(1000, 0);
    // This is emptied when first used, so the caller hears exactly once: from end(), or from the
    // destructor.
    std::function<void(const std::string &)> done;
    std::string redirect;
    std::string kind;
    // target is where the fetched file is written. local is where the usable file ends up; the two
    // differ only for a ".gz" download, which is unpacked from target into local.
    std::string target;
    std::string local;

    // Dropped before it ended (its dialog went away): the caller still hears.
    ~AssocLookup() override
    {
        if (done)
            end(CChartList::getDefaultAssocFile(kind));
    }

    // Reports `path` at most once, marks the dialog's data finished and detaches the client, so
    // that no later result reaches this object.
    void end(const std::string &path)
    {
        if (auto callback = std::exchange(done, nullptr))
            callback(path);
        finished = true;
        if (web) {
            web->resultCallback = nullptr;
            web.release()->deleteLater();
        }
    }
    void failed()
    {
        // Without a client the message text is empty.
        MessageBoxOK(anchor, "Download failed", web ? web->errorText : std::string());
        end(CChartList::getDefaultAssocFile(kind));
    }
};

} // namespace

// A recorded line that does not exist as given is tried inside the map shop folder, and gives an
// empty result when it is missing there too. An empty line, or one that exists as given, is
// returned as read.
std::string CChartList::getDefaultAssocFile(const std::string &kind)
{
    if (!safeComponent(kind))
        return {};
    const std::string line = read_first_line(getOVSfolder() + "/redir/" + kind + ".default.txt");
    if (!line.empty() && !exists(line)) {
        const std::string inside = getOVSfolder() + "/" + line;
        return exists(inside) ? inside : std::string();
    }
    return line;
}

void CChartList::getAssocFileForZtl(OV_HWND window, const std::string &chart, const std::string &kind,
                                    const std::function<void(const std::string &)> &done)
{
    // The order of the search is: beside the chart, then by the chart's associated-data name in
    // its folder, then getAssocFile. Each local hit becomes the kind's default.
    const std::string beside = filename_with_extension(chart, kind);
    if (exists(beside)) {
        writeDefaultAssoc(beside, kind);
        done(beside);
        return;
    }
    // The chart is opened only to read its name and folder, and it is destroyed before anything
    // else runs. The open flag is not checked; only a null chart falls back to the default.
    CZentile::Create(window, chart, [this, window, kind, done](CZentile *ztl, bool) {
        if (!ztl) {
            done(getDefaultAssocFile(kind));
            return;
        }
        const std::string name = ztl->associatedDataName();
        const std::string candidate = dirname(ztl->path()) + "/" + name + "." + kind;
        ztl->Destroy();
        if (!name.empty() && safeComponent(name) && exists(candidate)) {
            writeDefaultAssoc(candidate, kind);
            done(candidate);
            return;
        }
        // An empty or unsafe name still goes here, and getAssocFile answers it with the default
        // file.
        getAssocFile(window, name, kind, done);
    });
}

void CChartList::getAssocFile(OV_HWND window, const std::string &name, const std::string &kind,
                              const std::function<void(const std::string &)> &done)
{
    if (name.empty()) {
        done(getDefaultAssocFile(kind));
        return;
    }
    if (!safeComponent(name) || !safeComponent(kind)) {
        qCDebug(lcShop) << "associated data name refused:" << name.c_str() << kind.c_str();
        done(getDefaultAssocFile(kind));
        return;
    }
    const std::string ovs = getOVSfolder();
    // For example, name "alps" and kind "ovi" read "<ovs>/redir/alps_ovi.txt", the local copy of
    // the server's "/redir/alps_ovi.txt".
    const std::string redirect = ovs + "/redir/" + name + "_" + kind + ".txt";
    std::string line = read_first_line(redirect);
    if (!line.empty()) {
        line = stripOVS(line);
        // A redirect names a file in the map shop folder; anything else
        // (an absolute path elsewhere, a way out through "..") is ignored.
        if (CPackageCatalog::isSafeEntryName(line) && exists(ovs + "/" + line)) {
            writeDefaultAssoc(line, kind);
            done(ovs + "/" + line);
            return;
        }
        // A "none" marker that fileWrittenWithin finds recent stops the server from being asked
        // again, and the default is used instead.
        if (line == "none" && fileWrittenWithin(redirect, 3600)) {
            done(getDefaultAssocFile(kind));
            return;
        }
    }
    if (!window) {
        // The server lookup needs its dialog.
        done(getDefaultAssocFile(kind));
        return;
    }

    // The dismiss function holds the shared reference. Resetting it runs the destructor, which
    // reports the default if the caller has not heard yet. The callbacks use only the raw pointer.
    auto lookup = std::make_shared<AssocLookup>();
    lookup->anchor = window;
    lookup->done = done;
    lookup->redirect = redirect;
    lookup->kind = kind;
    const std::string host = getWebServiceHost();
    lookup->web = std::make_unique<CWebServer_NB>(host.c_str(), false, true, 0);
    AssocLookup *raw = lookup.get();
    lookup->cancelAction = [raw] {
        if (raw->web)
            raw->web->Cancel();
    };
    // Copies the transfer counts into the dialog's fields, and returns false once the data is
    // marked cancelled.
    lookup->web->progressCallback = [raw](int64_t received, int64_t total) {
        raw->bytesDone = received;
        raw->bytesTotal = total;
        return !raw->cancelled;
    };
    auto *dialog = COVDialog::ShowDialog<CDlg_progress>(window, QPointF(), [&](CDlg_progress *dlg) {
        dlg->setProgressData(raw);
        dlg->setMessage("Downloading associated data...");
        // The dialog's dismissal ends the lookup's data.
        dlg->setDismissFunction([lookup](CProgressDialogData *) mutable { lookup.reset(); });
    });
    // end() clears done, so the destructor that runs when `lookup` leaves scope does not report a
    // second time.
    if (!dialog) {
        lookup->end(getDefaultAssocFile(kind));
        return;
    }
    // The marker is written before the request, so a lookup that never records an answer leaves
    // "none" behind for the check above.
    replace_file_text(redirect, std::string("none"));
    // The callback replaces itself for the data download.
    lookup->web->releaseCallbackBeforeCall = true;
    lookup->web->resultCallback = [raw, ovs](int n) {
        // A reply of 10 bytes or fewer, or one of 1000 or more, is not taken as an address; a
        // reply of 40 bytes, for example, passes.
        if (n <= 10 || n >= 1000) {
            raw->failed();
            return;
        }
        const std::string address = trimmed(raw->buffer.data(), n);
        // Only the address's last path component names the local file.
        const std::string file = filename(address);
        if (!safeComponent(file)) {
            raw->failed();
            return;
        }
        raw->target = ovs + "/" + file;
        raw->local = raw->target;
        if (filename_has_extension(file.c_str(), file.size(), "gz"))
            raw->local = ovs + "/" + basename(file);
        // The file is already present: the redirect and the default are refreshed, and nothing is
        // fetched.
        if (exists(raw->local)) {
            replace_file_text(raw->redirect, filename(raw->local));
            writeDefaultAssoc(raw->local, extension(raw->local));
            raw->end(raw->local);
            return;
        }
        std::string scheme, host, path;
        MParseURL(address, scheme, host, path);
        // The same client is pointed at the data file's host, with TLS when the scheme is "https".
        raw->web->SetServer(host.c_str(), scheme == "https", 0);
        raw->web->resultCallback = [raw](int r) {
            if (r < 1) {
                raw->failed();
                return;
            }
            if (raw->target != raw->local) {
                // The packed download is removed whether or not it unpacks.
                const bool unpacked = GUnzipFile(raw->target, raw->local);
                ::unlink(raw->target.c_str());
                if (!unpacked) {
                    // A data file that does not unpack is no data file.
                    MessageBoxOK(raw->anchor, "Download failed", "The data file could not be unpacked");
                    raw->end(CChartList::getDefaultAssocFile(raw->kind));
                    return;
                }
            }
            // On success the redirect names the local file in place of "none", so later lookups
            // find the file without the server.
            replace_file_text(raw->redirect, filename(raw->local));
            writeDefaultAssoc(raw->local, extension(raw->local));
            raw->end(raw->local);
        };
        raw->web->GetFile(path, raw->target);
    };
    // Starts the lookup by reading the server's redirect into the buffer; its result callback
    // above takes over from there.
    lookup->web->ReadPartialFileSlice_NB("/redir/" + name + "_" + kind + ".txt", 0, 999, lookup->buffer.data());
}
