/*
 * Fetches the chunks of a chunk file that cover a polygon, a band around a route, or the whole
 * map. runDownload resolves the server, builds the downloader and fixes its chunk rectangle. begin
 * counts the wanted chunks and fetches the header, and StartDownload then sets off kJobs jobs,
 * each with its own web connection. Every job, when its chunk completes, claims the next wanted
 * chunk from one shared row-major cursor and retries failures after purging cached index blocks.
 * Once all jobs are idle, the progress is marked finished and the downloader deletes itself on a
 * later turn of the event loop.
 */
#include "charts/ZT3Downloader.h"

#include "charts/Zentile3.h"

#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>

Q_LOGGING_CATEGORY(lcAreaDownload, "ov.catalogue.area")


namespace {

constexpr int kChunkSide = CZentile::CChunkFile::kChunkSide;

// The chunk holding pixel coordinate v, rounded down; far values stay far
// without overflowing.
double chunkOf(double v)
{
    // A NaN becomes chunk −1, which setRectangle treats like any coordinate before the image.
    if (std::isnan(v))
        return -1;
    return std::floor(std::clamp(v, -1e12, 1e12) / kChunkSide);
}

} // namespace

// ---------------------------------------------------------------------------
// The downloader

CZT3Downloader::CZT3Downloader(CZentile::CChunkFile &chunkFile, CProgressDialogData *progressData, bool https,
                               const std::string &host)
    : progress(progressData), file(chunkFile), secure(https), server(host)
{
    for (int i = 0; i < kJobs; ++i) {
        Job &job = jobs[size_t(i)];
        // Each job holds its own web connection and request context. Only the context's row and
        // column change per chunk.
        job.owner = this;
        job.number = i;
        job.web = std::make_unique<CWebServer_NB_sliced>(server.c_str(), false, secure, 0);
        job.context.web = job.web.get();
        job.context.level = 0;
        job.context.first_read_words = 500;
    }
    progress->cancelAction = [this] {
        // Set first: the aborted requests answer inside Cancel and must not
        // be retried.
        progress->cancelled = true;
        // Only busy jobs have a request to abort.
        for (Job &job : jobs)
            if (!job.idle())
                job.web->Cancel();
    };
}

CZT3Downloader::~CZT3Downloader()
{
    // The cancel hook captures this, so it must not outlive the downloader.
    progress->cancelAction = nullptr;
}

bool CZT3Downloader::chunk_needs_download(int, int)
{
    // The base downloader wants no chunk. The polygon and route downloaders below decide per
    // chunk.
    return false;
}

bool CZT3Downloader::find_next_download_chunk(int &row, int &column)
{
    for (;;) {
        if (cursor_row > last_row)
            return false;
        // begin leaves the cursor one column before the first, so the first step lands on it. For
        // columns 2..3 and row 5 only, the cursor goes (5,2), (5,3), then row 6 > 5 ends the walk.
        // Every call after that returns false at the first check.
        if (++cursor_column > last_column) {
            cursor_column = first_column;
            if (++cursor_row > last_row)
                return false;
        }
        if (chunk_needs_download(cursor_row, cursor_column)) {
            row = cursor_row;
            column = cursor_column;
            return true;
        }
    }
}

bool CZT3Downloader::setRectangle(const CBounds &b, int columns, int rows)
{
    if (!b.isValid() || columns < 1 || rows < 1)
        return false;
    // Areas reaching before the image start at chunk 0, and far ends are cut to the last chunk. An
    // area wholly left of the image, for example max_x = −10, gives c1 = −1 < c0 = 0 and is
    // refused.
    const double c0 = b.min_x < 0 ? 0 : chunkOf(b.min_x);
    const double r0 = b.min_y < 0 ? 0 : chunkOf(b.min_y);
    const double c1 = std::min(chunkOf(b.max_x), double(columns - 1));
    const double r1 = std::min(chunkOf(b.max_y), double(rows - 1));
    if (r0 > r1 || c0 > c1)
        return false;
    first_column = int32_t(c0);
    first_row = int32_t(r0);
    last_column = int32_t(c1);
    last_row = int32_t(r1);
    return true;
}

void CZT3Downloader::begin()
{
    // bytesTotal and bytesDone count chunks here, not bytes.
    int64_t total = 0;
    for (int r = first_row; r <= last_row; ++r)
        for (int c = first_column; c <= last_column; ++c)
            if (chunk_needs_download(r, c))
                ++total;
    progress->bytesDone = 0;
    progress->bytesTotal = total;
    progress->finished = false;
    cursor_row = first_row;
    cursor_column = first_column - 1;
    // Keeps jobStopped from deleting the downloader while the header callback and the job start
    // loop are still running. StartDownload clears this flag afterwards.
    starting = true;
    qCDebug(lcAreaDownload) << "chunks" << first_row << first_column << "to" << last_row << last_column << "wanted"
                            << total;
    CWebServer_NB_sliced *web = jobs[0].web.get();
    web->SetServer(server.c_str(), secure, 0);
    file.download_header_if_needed(web, [this](bool ok) { StartDownload(ok); });
}

void CZT3Downloader::StartDownload(bool ok)
{
    if (!ok) {
        // A failure, not a download that had nothing to do: the caller reads
        // the outcome from the cancelled flag.
        progress->cancelled = true;
        progress->finishWithError("Failed to download chunkfile header");
    } else {
        for (Job &job : jobs) {
            job.web->SetServer(server.c_str(), secure, 0);
            job.context.level = 0;
            // The callback captures the job by reference; the jobs stay in place for the
            // downloader's whole life.
            job.context.callback = [&job](bool result, int level) { job.start(result, level); };
            // Starting a job as if a chunk had just succeeded makes it claim its first chunk.
            job.start(true, 0);
        }
    }
    starting = false;
    // If every job stopped during the loop above, jobStopped only marked the download finished, so
    // the deletion happens here.
    if (progress->finished)
        deleteSoon();
}

bool CZT3Downloader::allIdle() const
{
    return std::all_of(jobs.begin(), jobs.end(), [](const Job &job) { return job.idle(); });
}

void CZT3Downloader::jobStopped()
{
    if (!allIdle())
        return;
    progress->finished.store(true, std::memory_order_release);
    if (!starting)
        deleteSoon();
}

void CZT3Downloader::deleteSoon()
{
    // A job's completion may be running inside Cancel or inside the loop
    // that starts the jobs: the object goes on the next turn of the loop.
    if (m_deleting)
        return;
    m_deleting = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [this] { delete this; });
}

void CZT3Downloader::Job::start(bool ok, int)
{
    CProgressDialogData *progress = owner->progress;
    if (!ok) {
        // After a cancel nothing is retried: the download is ending.
        if (!progress->cancelled && ++tries < kMaxTries) {
            retry();
            return;
        }
        if (!progress->cancelled) {
            const int error = owner->file.file.lastError();
            // The chunk file's own error, a system error number, is preferred over the web
            // request's error text.
            const std::string reason = error != 0 ? std::string(std::strerror(error)) : web->errorText;
            qCWarning(lcAreaDownload) << "chunk" << row << column << "failed" << tries << "times:" << reason.c_str();
            progress->errorMessage = "Download failed. " + reason;
            progress->cancelled = true;
        }
        becomeIdle();
        owner->jobStopped();
        return;
    }

    becomeIdle();
    if (!progress->cancelled) {
        // A claimed chunk counts as done even when it is skipped as already downloaded. The
        // kCandidatesPerStep-th candidate is taken regardless, which bounds how many chunks one
        // completion walks past.
        for (int n = 1; n <= kCandidatesPerStep; ++n) {
            int r = 0, c = 0;
            if (!owner->find_next_download_chunk(r, c))
                break;
            ++progress->bytesDone;
            if (n < kCandidatesPerStep && owner->file.ChunkIsFullyDownloaded(r, c))
                continue;
            take(r, c);
            return;
        }
    }
    owner->jobStopped();
}

void CZT3Downloader::Job::take(int r, int c)
{
    row = r;
    column = c;
    tries = 0;
    context.row = r;
    context.column = c;
    owner->file.DownloadChunk(&context);
}

void CZT3Downloader::Job::retry()
{
    // The server's index may have changed under a failing chunk: its cached
    // blocks are read again.
    owner->file.PurgeServerTEOCache([this] {
        // A cancel may have come while the cache was being purged.
        if (owner->progress->cancelled) {
            becomeIdle();
            owner->jobStopped();
            return;
        }
        context.row = row;
        context.column = column;
        owner->file.DownloadChunk(&context);
    });
}

void CZT3Downloader::Job::becomeIdle()
{
    row = -1;
    column = -1;
}

bool CPolygonDownloader::chunk_needs_download(int row, int column)
{
    // The chunk is the square of side kChunkSide whose corner is at column·kChunkSide,
    // row·kChunkSide.
    return polygon->squareDoesOverlap(double(kChunkSide) * column, double(kChunkSide) * row, kChunkSide);
}

bool CRouteDownloader::chunk_needs_download(int row, int column)
{
    // The chunk's centre is compared by squared distance against the route. DownloadRoute derives
    // the threshold.
    return route->pointIsNearerThan(double(kChunkSide) * column + kChunkSide / 2,
                                    double(kChunkSide) * row + kChunkSide / 2, threshold_sq);
}

// ---------------------------------------------------------------------------
// The chart's operations

namespace {

// Resolves the chunk server, then builds the downloader with `make` and runs
// it over `bounds`. Ends the progress at once when there is nothing to run.
void runDownload(CZentile3 *chart, CProgressDialogData *progress,
                 const std::function<CZT3Downloader *(bool, const std::string &)> &make,
                 const std::function<CBounds()> &bounds)
{
    if (!chart->chunkFile()) {
        // Not a chart whose chunks can be fetched: nothing will ever end the
        // progress otherwise.
        progress->cancelled = true;
        progress->finished = true;
        return;
    }
    chart->GetRedirectedDownloadPath(
        [chart, progress, make, bounds](bool https, const std::string &server, const std::string &path) {
            if (server.empty()) {
                // No server holds this chart's chunks: the download failed
                // (unless the user gave up while it was being looked for).
                qCWarning(lcAreaDownload) << "no chunk server for" << chart->path().c_str();
                // A cancel made by the user while the server was being looked up ends quietly; any
                // other empty server ends with an error.
                const bool byUser = progress->cancelled;
                progress->cancelled = true;
                if (byUser)
                    progress->finished = true;
                else
                    progress->finishWithError("Download failed. No server offers the data of this map.");
                return;
            }
            chart->chunkFile()->remote_path = path;
            CZT3Downloader *downloader = make(https, server);
            // The downloader is built before the cancel check and deleted again when the user
            // cancelled or the area misses every chunk.
            if (progress->cancelled || !downloader->setRectangle(bounds(), chart->chunkColumns(), chart->chunkRows())) {
                progress->finished = true;
                delete downloader;
                return;
            }
            downloader->begin();
        });
}

} // namespace

void CZentile3::DownloadPolygon(const CPolygon *area, CProgressDialogData *progress)
{
    runDownload(
        this, progress,
        [this, area, progress](bool https, const std::string &server) -> CZT3Downloader * {
            return new CPolygonDownloader(*m_chunkFile, progress, https, server, area);
        },
        [area] { return area->bounds(); });
}

void CZentile3::DownloadRoute(const CPolyline *route, double width, CProgressDialogData *progress)
{
    // The reach in pixels from the scale at the chart's centre (nautical
    // miles per pixel).
    const double scale = georeference()->get_scale(32.0 * widthInTiles(), 32.0 * heightInTiles());
    // Metres become pixels through 1852 metres per nautical mile. For example, at 0.01 miles per
    // pixel (18.52 metres), a width of 1852 metres gives w = 100 pixels.
    double w = scale > 0 && std::isfinite(scale) ? width / (scale * 1852.0) : 0;
    if (!std::isfinite(w) || w < 0)
        w = 0;
    // A chunk is wanted when its centre lies within the band width plus half a chunk diagonal of
    // the route, so any chunk that some point of the band may touch is included.
    const double threshold = (w + CRouteDownloader::kHalfDiagonal) * (w + CRouteDownloader::kHalfDiagonal);
    runDownload(
        this, progress,
        [this, route, progress, threshold](bool https, const std::string &server) -> CZT3Downloader * {
            return new CRouteDownloader(*m_chunkFile, progress, https, server, route, threshold);
        },
        [route, w] {
            CBounds b(*route);
            if (b.isValid()) {
                b.min_x -= w;
                b.max_x += w;
                b.min_y -= w;
                b.max_y += w;
            }
            return b;
        });
}

void CZentile3::DownloadWholeMap(CProgressDialogData *progress)
{
    // Kept by the downloader for its whole run.
    auto whole = std::make_shared<CPolygon>(0, 0, imageWidth(), imageHeight());
    runDownload(
        this, progress,
        [this, whole, progress](bool https, const std::string &server) -> CZT3Downloader * {
            auto *d = new CPolygonDownloader(*m_chunkFile, progress, https, server, whole.get());
            // The shared pointer keeps the polygon alive as long as the downloader that uses its
            // raw pointer.
            d->owned = whole;
            return d;
        },
        [whole] { return whole->bounds(); });
}
