#pragma once
// Storing a chunked chart for use without a network: every chunk of the
// whole chart, of an area or of a corridor along a route is fetched at full
// detail ahead of time.
//
// CZT3Downloader walks a rectangle of chunks row by row and keeps six
// requests in flight; each job takes the next chunk that is wanted and not
// stored yet, tries it five times in all, and the downloader deletes itself
// once every job is idle. Progress counts chunks: done is the number of
// chunks looked at, total the number wanted. The caller owns the progress
// data and shows it; it must outlive the downloader.
//
// GUI thread only: the jobs interleave through the web client's replies.
#include "core/CProgressDialogData.h"
#include "core/OV_HWND.h"
#include "charts/ZTL_Chunk.h"
#include "core/Geometry.h"
#include "core/WebServer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CZT3Downloader
{
public:
    class Job
    {
    public:
        virtual ~Job() = default;

        // The completion of a chunk request: takes the next chunk, retries
        // a failed one, or goes idle. Called once with (true, 0) to start.
        void start(bool ok, int level);
        bool idle() const { return row < 0; }

        CZT3Downloader *owner = nullptr;
        int32_t row = -1;
        int32_t column = -1;
        int32_t tries = 0;
        int32_t number = 0;
        std::unique_ptr<CWebServer_NB_sliced> web;
        CZentile::CChunkFile::DownloadChunk_context context;

    private:
        void take(int r, int c);
        void retry();
        void becomeIdle();
    };

    static constexpr int kJobs = 6;
    static constexpr int kMaxTries = 5;
    // At most this many chunks are looked at per step; the last of them is
    // taken without testing whether it is stored.
    static constexpr int kCandidatesPerStep = 102;

    CZT3Downloader(CZentile::CChunkFile &file, CProgressDialogData *progress, bool secure, const std::string &server);
    virtual ~CZT3Downloader();
    CZT3Downloader(const CZT3Downloader &) = delete;
    CZT3Downloader &operator=(const CZT3Downloader &) = delete;

    virtual bool find_next_download_chunk(int &row, int &column);
    virtual bool chunk_needs_download(int row, int column);

    // Sets the rectangle from bounds in chart pixels, clipped to a grid of
    // `columns` x `rows` chunks; false when nothing of it is left.
    bool setRectangle(const CBounds &bounds, int columns, int rows);
    // Counts the wanted chunks and fetches the store's header when missing;
    // the jobs start once it is there.
    void begin();
    void StartDownload(bool ok);

    int32_t first_row = 0, first_column = 0, last_row = -1, last_column = -1;
    CProgressDialogData *progress;
    CZentile::CChunkFile &file;
    std::array<Job, kJobs> jobs;
    int32_t cursor_row = 0, cursor_column = 0;
    bool secure;
    std::string server;
    bool starting = false;

private:
    friend class Job;
    bool allIdle() const;
    // Called when a job went idle with nothing more to take.
    void jobStopped();
    void deleteSoon();

    bool m_deleting = false;
};

class CPolygonDownloader : public CZT3Downloader
{
public:
    CPolygonDownloader(CZentile::CChunkFile &file, CProgressDialogData *progress, bool secure,
                       const std::string &server, const CPolygon *area)
        : CZT3Downloader(file, progress, secure, server), polygon(area)
    {
    }
    bool chunk_needs_download(int row, int column) override;

    const CPolygon *polygon;
    // The polygon when the downloader owns it (the whole chart's outline).
    std::shared_ptr<CPolygon> owned;
};

class CRouteDownloader : public CZT3Downloader
{
public:
    // Half a chunk's diagonal, as the reach of a chunk around its centre.
    static constexpr double kHalfDiagonal = 724.0704;

    CRouteDownloader(CZentile::CChunkFile &file, CProgressDialogData *progress, bool secure,
                     const std::string &server, const CPolyline *line, double threshold)
        : CZT3Downloader(file, progress, secure, server), route(line), threshold_sq(threshold)
    {
    }
    bool chunk_needs_download(int row, int column) override;

    const CPolyline *route;
    double threshold_sq;
};
