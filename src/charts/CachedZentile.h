#pragma once
// CCachedZentile draws the visible part of one open chart from a cache of
// decoded 256 x 256 squares. Each Draw lays a grid over the visible area at
// the draw's zoom level, paints every cell from its square, or else from a
// cached square one level coarser (magnified) or finer (reduced), and queues
// the missing cells for the decode pool. Drawing never waits for a decode.
//
// Threads: everything runs on the GUI thread except CWorker's pool threads,
// which decode squares (CWorker::Job) and report missing chunk data
// (MissingDataCallback). The queue lives under the pool's mutex, decoded
// squares come back through the output list under its own lock, and the
// cache list and grids belong to the GUI thread. A square is owned by
// exactly one of: the cache list, the queue, a job, the output list.
// Lock order: output lock, then the pool's mutex; never the reverse.
#include "core/OV_HWND.h"
#include "charts/Zentile.h"
#include "core/Geometry.h"
#include "core/WorkerThread.h"

#include <QImage>
#include <QMutex>
#include <QPixmap>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QPainter;

class CCachedZentile
{
public:
    // One decoded square of a zoom level; x, y is its top-left corner in its
    // level's pixel space (a multiple of 256).
    struct DIB_square
    {
        double x = 0;
        double y = 0;
        int32_t level = -999; // -999: empty
        int32_t state = 0;    // 0 as read, 1 waiting for chunk data, 2 data arrived: read again
        int32_t level_deficit = 0;
        // The web worker's count of handled chunk arrivals when the last read
        // began (written by the decode thread that holds the square).
        uint32_t arrivals_at_read = 0;
        std::unique_ptr<uint32_t[]> pixels;
        QImage image;
        QPixmap pixmap;
        bool pixmap_valid = false;

        DIB_square *prev = nullptr;
        DIB_square *next = nullptr;

        void Read(CZentile *chart, CZentile::ThreadDataForRead *data);
        void Invalidate() { level = -999; }
        // The chunk key (CZentile::positionKey) of the chunk that holds the
        // square's top-left image pixel.
        uint64_t ChunkKey() const;
        // False for an empty square: it covers nothing.
        bool Overlaps(const RECT &image_rect) const;
        // Image pixels per level pixel.
        double factor() const { return level >= 0 ? double(1 << level) : 1.0 / double(1 << -level); }
    };

    // Doubly linked list of squares: the front holds the squares placed most
    // recently, reuse takes from the back.
    class Dib_List
    {
    public:
        Dib_List() = default;
        ~Dib_List() { ClearAll(); }
        Dib_List(const Dib_List &) = delete;
        Dib_List &operator=(const Dib_List &) = delete;

        void push_front(DIB_square *s);
        void push_back(DIB_square *s);
        void remove(DIB_square *s);
        DIB_square *pop_back();
        // Moves every square of `other`, in order, to the front of this list.
        void splice_front(Dib_List &other);
        // Appends new empty squares until the list holds at least `count`.
        void Populate(int count);
        // Deletes every square.
        void ClearAll();

        DIB_square *front() const { return m_head; }
        DIB_square *back() const { return m_tail; }
        int count() const { return m_count; }
        bool empty() const { return m_count == 0; }

    private:
        DIB_square *m_head = nullptr;
        DIB_square *m_tail = nullptr;
        int m_count = 0;
    };

    // The grid of one draw: current cells of level L, coarse cells of L + 1
    // (one per 2 x 2 current cells), fine cells of L - 1 (2 x 2 per cell), and
    // which cells are queued or being decoded.
    struct square_map
    {
        int32_t columns = 0, rows = 0;
        int32_t first_row = 0, first_column = 0;
        int32_t coarse_columns = 0, coarse_rows = 0;
        int32_t coarse_first_row = 0, coarse_first_column = 0;
        int32_t level = 0;
        std::vector<uint8_t> in_progress;
        std::vector<DIB_square *> current;
        std::vector<DIB_square *> coarse;
        std::vector<DIB_square *> fine;

        // top, left in level space; width, height in screen pixels.
        void setup(double top, double left, int width, int height, int level);
        bool set(DIB_square *s);
        void set_zoomed_in(DIB_square *s);
        void set_zoomed_out(DIB_square *s);
        bool set_in_progress(DIB_square *s);
        void get_chunk_box(RECT &box, int level) const;

        DIB_square *&cell(int row, int column) { return current[size_t(row) * size_t(columns) + size_t(column)]; }
        DIB_square *cell(int row, int column) const { return current[size_t(row) * size_t(columns) + size_t(column)]; }
        bool cellInProgress(int row, int column) const
        {
            return in_progress[size_t(row) * size_t(columns) + size_t(column)] != 0;
        }
    };

    class CWebWorker;

    // The decode pool: one low-priority thread for single-file charts, four
    // for chunked charts, fed in chunk order.
    class CWorker : public CWorkerThread
    {
    public:
        struct Job : JobData
        {
            CWorker *owner = nullptr;
            DIB_square *square = nullptr; // written under the pool's mutex
            CZentile::ThreadDataForRead data;

            bool GetNextJob() override;
            void ProcessJob() override;
        };

        // `outputArrived` (optional) is called on a decode thread when a square
        // comes back to an output list that nobody has taken since the last
        // call: it must only hand the news on.
        explicit CWorker(CZentile *chart, std::function<void()> outputArrived = {});
        ~CWorker() override;

        void PutNeeded(DIB_square *s);
        void GetProcessed(square_map &grid, int level, Dib_List &cache);
        void FilterQueue(square_map &grid, int level, Dib_List &cache);
        void ProcessWebOutput(int level, CCachedZentile *renderer);
        bool OutputReady();
        bool isBusy();
        static int MissingDataCallback(void *context, CZentile::CChunkFile *chunks, int row, int column,
                                       int present, int wanted);

        CZentile *chart() const { return m_chart; }
        CWebWorker &web() { return *m_web; }

        // Test hooks: how many squares wait in the queue or are being decoded
        // (pool lock taken); none once every square asked for is in the output.
        int queuedCount();

    protected:
        JobData *GetJobForThread(int index) override;

    private:
        CZentile *m_chart;
        Job m_jobs[4];
        std::multimap<uint64_t, DIB_square *> m_queue; // guarded by mutex()
        int m_queued = 0;                              // guarded by mutex(): queued or decoding
        QMutex m_outputLock;
        Dib_List m_output;          // guarded by m_outputLock
        bool m_outputTold = false;  // guarded by m_outputLock
        std::function<void()> m_outputArrived;
        std::unique_ptr<CWebWorker> m_web;
    };

    explicit CCachedZentile(OV_HWND window);
    virtual ~CCachedZentile();
    CCachedZentile(const CCachedZentile &) = delete;
    CCachedZentile &operator=(const CCachedZentile &) = delete;

    // The result always comes through `done`, possibly after this returns;
    // never once this renderer is gone.
    void Open(OV_HWND window, const char *path, const std::function<void(bool)> &done);
    void Close();
    // Draws so that image point `origin` lies at rect's top-left and one
    // screen pixel is 2^level image pixels. False (and white) without a chart.
    bool Draw(QPainter *painter, const FRect &rect, const FPoint &origin, int level);
    // Queues for decoding the squares that Draw with the same arguments
    // would show, without drawing: the decode of a chart just opened runs
    // while the window draws its first frame, not after it.
    void Prefetch(const FRect &rect, const FPoint &origin, int level);
    // Whether decoded squares or downloaded chunks wait: repaint when true.
    bool TimerCallback();
    void InvalidateAllDibs();
    bool isLoading();
    double getScaleAt(double x, double y) const;
    double getZTLScaleAtCenter() const;
    bool CurrentChartDoesContain(double lat, double lon) const;

    CZentile *chart() const { return m_chart; }
    int imageWidth() const { return m_width; }
    int imageHeight() const { return m_height; }
    CWorker *worker() const { return m_worker.get(); }
    Dib_List &squares() { return m_squares; }
    const square_map &grid() const { return m_grid; }

    // The status text shown once while chunk data is missing and automatic
    // download is off.
    static const char *const kDownloadDisabledMessage;

protected:
    // On the GUI thread, soon after decoded squares came back: an owner that
    // shows them repaints now rather than at its next timer tick.
    virtual void OutputArrived() {}

    int32_t m_width = 0;
    int32_t m_height = 0;
    CZentile *m_chart = nullptr;
    OV_HWND m_window;

private:
    // Lays the grid of a draw at `level` whose rectangle's top-left is at
    // (left, top) in level space, and places the decoded squares in it.
    void placeGrid(const FRect &rect, double left, double top, int level);
    // Queues the grid's cells that have no square and none on its way.
    void queueMissing(int level);
    // Paints the grid's cells, each square at its level position + (offX,
    // offY); with `clear`, a cell that no square covers whole is black first.
    void paintCells(QPainter &painter, double offX, double offY, bool clear);

    square_map m_grid;
    // The frame laid out unscaled while it is drawn scaled.
    QImage m_frame;
    Dib_List m_squares;
    std::unique_ptr<CWorker> m_worker;
    // Completion callbacks of Open hold a weak reference: a renderer that is
    // gone, or has opened something else since, ignores them.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    int m_openGeneration = 0;
};
