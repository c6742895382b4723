#include "charts/CachedZentile.h"

#include "core/AppShell.h"
#include "charts/CachedZentile_WebWorker.h"
#include "charts/Graphics_Draw.h"
#include "charts/ZentileHeader.h"
#include "charts/ZentileView.h"

#include <QCoreApplication>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>

#include <atomic>
#include <cmath>

const char *const CCachedZentile::kDownloadDisabledMessage =
    "Automatic download of map data is disabled in the Map Settings";

namespace {
// One flag for the whole program: the download-disabled message shows.
std::atomic<bool> downloadDisabledShowing{false};

// Floor, not truncation: -1 maps to cell -1 rather than 0, so cells left of or above the origin
// are counted correctly.
int floorDiv256(double v)
{
    return int(std::floor(v / 256.0));
}

// Status texts are GUI work: pool threads hand them to the GUI thread.
void postToGuiThread(std::function<void()> fn)
{
    // Without an application instance the call is dropped.
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}
} // namespace

// ---- Squares -------------------------------------------------------------------

void CCachedZentile::DIB_square::Read(CZentile *chart, CZentile::ThreadDataForRead *data)
{
    // The pixel buffer is made once per square, and the QImage wraps it without copying (stride
    // 1024 = 256 × 4 bytes). Each read therefore refreshes the image in place, and the pixmap made
    // from it is marked stale.
    if (!pixels) {
        pixels.reset(new uint32_t[256 * 256]());
        image = QImage(reinterpret_cast<uchar *>(pixels.get()), 256, 256, 1024, QImage::Format_RGB32);
    }
    pixmap_valid = false;
    state = 0;
    // The reader adds to shortfall, so it is zeroed first. level_deficit then holds only this
    // read's value, which square_map::set uses to choose between two squares for one cell.
    data->shortfall = 0;
    const double f = factor();
    chart->ReadRectRGB(int(x * f), int(y * f), 256, 256, 256, level, pixels.get(), data);
    level_deficit = data->shortfall;
}

uint64_t CCachedZentile::DIB_square::ChunkKey() const
{
    const double f = factor();
    // Squares whose scaled position falls in the same 1024-pixel block share a key.
    return CZentile::positionKey(int(x * f) >> 10, int(y * f) >> 10);
}

bool CCachedZentile::DIB_square::Overlaps(const RECT &r) const
{
    // A square at level -999 is never reported as overlapping.
    if (level == -999)
        return false;
    const double f = factor();
    const int left = int(x * f), top = int(y * f);
    const int side = int(256 * f);
    return left < r.right && r.left < left + side && top < r.bottom && r.top < top + side;
}

// ---- Square list ---------------------------------------------------------------

void CCachedZentile::Dib_List::push_front(DIB_square *s)
{
    // The ternary picks which field to update: the old head's prev, or the tail when the list was
    // empty.
    s->prev = nullptr;
    s->next = m_head;
    (m_head ? m_head->prev : m_tail) = s;
    m_head = s;
    ++m_count;
}

void CCachedZentile::Dib_List::push_back(DIB_square *s)
{
    s->next = nullptr;
    s->prev = m_tail;
    (m_tail ? m_tail->next : m_head) = s;
    m_tail = s;
    ++m_count;
}

// Relinks the neighbours, or moves head or tail when s is at an end. s must be in this list,
// because m_count is decremented unconditionally.
void CCachedZentile::Dib_List::remove(DIB_square *s)
{
    (s->prev ? s->prev->next : m_head) = s->next;
    (s->next ? s->next->prev : m_tail) = s->prev;
    s->prev = s->next = nullptr;
    --m_count;
}

CCachedZentile::DIB_square *CCachedZentile::Dib_List::pop_back()
{
    DIB_square *s = m_tail;
    if (s)
        remove(s);
    return s;
}

// Moves all of other in front of this list in constant time, keeping its order, and leaves other
// empty.
void CCachedZentile::Dib_List::splice_front(Dib_List &other)
{
    if (other.empty())
        return;
    other.m_tail->next = m_head;
    (m_head ? m_head->prev : m_tail) = other.m_tail;
    m_head = other.m_head;
    m_count += other.m_count;
    other.m_head = other.m_tail = nullptr;
    other.m_count = 0;
}

// Only grows the list; squares already there are kept.
void CCachedZentile::Dib_List::Populate(int count)
{
    while (m_count < count)
        push_back(new DIB_square);
}

void CCachedZentile::Dib_List::ClearAll()
{
    while (DIB_square *s = pop_back())
        delete s;
}

// ---- Grid ----------------------------------------------------------------------

void CCachedZentile::square_map::setup(double top, double left, int width, int height, int lvl)
{
    // Worked: top 300 and height 600 give first_row 1 and last row floor(899 / 256) = 3, so rows
    // is 3. Coarse rows run from 0 to floor(3 / 2) = 1, so coarse_rows is 2. floor also handles
    // negative rows: first_row -3 gives coarse_first_row -2.
    first_row = floorDiv256(top);
    first_column = floorDiv256(left);
    rows = std::max(floorDiv256(top + height - 1) - first_row + 1, 0);
    columns = std::max(floorDiv256(left + width - 1) - first_column + 1, 0);
    coarse_first_row = int(std::floor(first_row / 2.0));
    coarse_first_column = int(std::floor(first_column / 2.0));
    coarse_rows = rows ? int(std::floor((first_row + rows - 1) / 2.0)) - coarse_first_row + 1 : 0;
    coarse_columns = columns ? int(std::floor((first_column + columns - 1) / 2.0)) - coarse_first_column + 1 : 0;
    level = lvl;
    in_progress.assign(size_t(rows) * size_t(columns), 0);
    current.assign(size_t(rows) * size_t(columns), nullptr);
    coarse.assign(size_t(coarse_rows) * size_t(coarse_columns), nullptr);
    // The fine grid has four slots per cell, a 2 × 2 block, for squares one level down.
    fine.assign(size_t(rows) * size_t(columns) * 4, nullptr);
}

bool CCachedZentile::square_map::set(DIB_square *s)
{
    if (s->level == level + 1) {
        set_zoomed_in(s);
        return false;
    }
    if (s->level == level - 1) {
        set_zoomed_out(s);
        return false;
    }
    if (s->level != level)
        return false;
    const int r = floorDiv256(s->y) - first_row, c = floorDiv256(s->x) - first_column;
    if (r < 0 || r >= rows || c < 0 || c >= columns)
        return false;
    DIB_square *&slot = cell(r, c);
    if (!slot) {
        slot = s;
        return true;
    }
    // Of two squares for one cell, the one with the smaller level_deficit stays and the other is
    // invalidated. On a tie the square already in the cell stays.
    if (s->level_deficit < slot->level_deficit) {
        slot->Invalidate();
        slot = s;
        return true;
    }
    s->Invalidate();
    return false;
}

void CCachedZentile::square_map::set_zoomed_in(DIB_square *s)
{
    // s->x and s->y are in the square's own level's pixels, so its cell index is compared with the
    // coarse grid's origin directly.
    const int r = floorDiv256(s->y) - coarse_first_row, c = floorDiv256(s->x) - coarse_first_column;
    if (r >= 0 && r < coarse_rows && c >= 0 && c < coarse_columns)
        coarse[size_t(r) * size_t(coarse_columns) + size_t(c)] = s;
}

void CCachedZentile::square_map::set_zoomed_out(DIB_square *s)
{
    // A square one level down has coordinates twice as large: cell row 3 of the view covers fine
    // rows 6 and 7.
    const int r = floorDiv256(s->y) - 2 * first_row, c = floorDiv256(s->x) - 2 * first_column;
    if (r >= 0 && r < 2 * rows && c >= 0 && c < 2 * columns)
        fine[size_t(r) * size_t(2 * columns) + size_t(c)] = s;
}

bool CCachedZentile::square_map::set_in_progress(DIB_square *s)
{
    const int r = floorDiv256(s->y) - first_row, c = floorDiv256(s->x) - first_column;
    if (r < 0 || r >= rows || c < 0 || c >= columns)
        return false;
    in_progress[size_t(r) * size_t(columns) + size_t(c)] = 1;
    return true;
}

// Converts the grid's pixel box to chunk units with a shift of 10 - lvl. Worked at lvl 0:
// first_column 5 and 4 columns give left 1280 >> 10 = 1 and right ((9 × 256 - 1) >> 10) + 1 = 3,
// an end rounded up and exclusive.
void CCachedZentile::square_map::get_chunk_box(RECT &box, int lvl) const
{
    const int s = 10 - lvl;
    box.left = (first_column * 256) >> s;
    box.top = (first_row * 256) >> s;
    box.right = (((first_column + columns) * 256 - 1) >> s) + 1;
    box.bottom = (((first_row + rows) * 256 - 1) >> s) + 1;
}

// ---- Decode pool ---------------------------------------------------------------

CCachedZentile::CWorker::CWorker(CZentile *chart, std::function<void()> outputArrived)
    : CWorkerThread(2, (chart->headerWord(ZentileHeader::Version) >> 24) == 0 ? 1 : 4), m_chart(chart),
      m_outputArrived(std::move(outputArrived)), m_web(std::make_unique<CWebWorker>())
{
    // Each job's read data points back to its job, so MissingDataCallback can find the square and
    // its owner from the context.
    for (Job &job : m_jobs) {
        job.owner = this;
        job.data.user = &job;
        job.data.missing_data = &CWorker::MissingDataCallback;
    }
    // The threads start only after every job is wired up.
    Start();
}

// Threads first, then the squares in the queue, the web worker, the output
// list and the squares the jobs held.
CCachedZentile::CWorker::~CWorker()
{
    Shutdown();
    for (auto &[key, s] : m_queue)
        delete s;
    m_queue.clear();
    m_web.reset();
    m_output.ClearAll();
    for (Job &job : m_jobs) {
        delete job.square;
        job.square = nullptr;
    }
}

CWorkerThread::JobData *CCachedZentile::CWorker::GetJobForThread(int index)
{
    // There are four job slots. With one decode thread only the first is used.
    return &m_jobs[index & 3];
}

bool CCachedZentile::CWorker::Job::GetNextJob()
{
    auto &q = owner->m_queue;
    if (q.empty())
        return false;
    // Takes the queue's first entry; an empty queue means the thread has no work.
    square = q.begin()->second;
    q.erase(q.begin());
    // Still counted while it is decoded: it leaves the count with its output.
    return true;
}

void CCachedZentile::CWorker::Job::ProcessJob()
{
    // The web worker's arrival count is noted before the read, so GetProcessed can tell whether
    // chunks arrived while the read ran.
    square->arrivals_at_read = owner->m_web->arrivals();
    square->Read(owner->m_chart, &data);
    QMutexLocker out(&owner->m_outputLock);
    owner->m_output.push_back(square);
    // Only the first square since the last GetProcessed triggers the notification; GetProcessed
    // clears m_outputTold again.
    if (owner->m_outputArrived && !owner->m_outputTold) {
        owner->m_outputTold = true;
        owner->m_outputArrived();
    }
    QMutexLocker pool(&owner->mutex());
    --owner->m_queued;
    square = nullptr;
}

void CCachedZentile::CWorker::PutNeeded(DIB_square *s)
{
    QMutexLocker lock(&mutex());
    m_queue.emplace(s->ChunkKey(), s);
    ++m_queued;
    condition().wakeOne();
}

void CCachedZentile::CWorker::GetProcessed(square_map &grid, int level, Dib_List &cache)
{
    {
        QMutexLocker out(&m_outputLock);
        // A square that waits for chunk data and whose read overlapped the
        // handing out of arrived chunks may have read a chunk just before it
        // arrived, and reported it missing just before its arrival consumed
        // the report: nothing else would wake it, so it is read again.
        const uint32_t arrivals = m_web->arrivals();
        for (DIB_square *s = m_output.front(); s; s = s->next)
            if (s->state == 1 && s->arrivals_at_read != arrivals)
                s->state = 2;
        // Decoded squares join the front of the cache, away from the back end that queueMissing
        // reuses first.
        cache.splice_front(m_output);
        m_outputTold = false;
    }
    QMutexLocker lock(&mutex());
    // Squares still being decoded at this level mark their cells in progress, so queueMissing does
    // not request them twice.
    for (int i = 0; i < threadCount() && i < 4; ++i)
        if (m_jobs[i].square && m_jobs[i].square->level == level)
            grid.set_in_progress(m_jobs[i].square);
}

void CCachedZentile::CWorker::FilterQueue(square_map &grid, int level, Dib_List &cache)
{
    {
        QMutexLocker lock(&mutex());
        for (auto it = m_queue.begin(); it != m_queue.end();) {
            DIB_square *s = it->second;
            // A queued square still wanted (at this level and inside the grid) stays and marks its
            // cell. Any other is invalidated and returned to the back of the cache, first in line
            // for reuse.
            if (s->level == level && grid.set_in_progress(s)) {
                ++it;
                continue;
            }
            s->Invalidate();
            it = m_queue.erase(it);
            --m_queued;
            cache.push_back(s);
        }
    }
    // The web worker drops its requests outside the grid's chunk box in the same way.
    if (m_web->hasChunkFile()) {
        RECT box;
        grid.get_chunk_box(box, level);
        m_web->FilterNeeded(level, box, cache);
    }
}

void CCachedZentile::CWorker::ProcessWebOutput(int level, CCachedZentile *renderer)
{
    m_web->ProcessOutput(level, renderer);
}

bool CCachedZentile::CWorker::OutputReady()
{
    bool waiting;
    {
        QMutexLocker out(&m_outputLock);
        waiting = !m_output.empty();
    }
    // The web side is asked after the output lock is released.
    const bool web = m_web->OutputReady();
    return waiting || web;
}

bool CCachedZentile::CWorker::isBusy()
{
    return m_web->isBusy();
}

int CCachedZentile::CWorker::queuedCount()
{
    QMutexLocker lock(&mutex());
    return m_queued;
}

int CCachedZentile::CWorker::MissingDataCallback(void *context, CZentile::CChunkFile *chunks, int row, int column,
                                                 int present, int wanted)
{
    // Always returns 0. The flag exchange makes each change of the status message post only once,
    // however many threads report missing data.
    if (CZentileView::automatic_download) {
        if (downloadDisabledShowing.exchange(false))
            postToGuiThread([] { ClearStatusMessage(); });
        auto *job = static_cast<Job *>(context);
        if (job && job->owner && job->square) {
            // State 1 marks the square as waiting for chunk data. GetProcessed later sets it to 2
            // if chunks arrived after its read began.
            job->square->state = 1;
            job->owner->m_web->init(chunks, job->owner->m_chart);
            job->owner->m_web->PutNeeded(row, column, present, wanted);
        }
    } else if (!downloadDisabledShowing.exchange(true)) {
        postToGuiThread([] { SetStatusMessage(kDownloadDisabledMessage); });
    }
    return 0;
}

// ---- Renderer ------------------------------------------------------------------

CCachedZentile::CCachedZentile(OV_HWND window) : m_window(window) {}

CCachedZentile::~CCachedZentile()
{
    Close();
}

void CCachedZentile::Open(OV_HWND window, const char *path, const std::function<void(bool)> &done)
{
    Close();
    if (downloadDisabledShowing.exchange(false))
        ClearStatusMessage();
    // Each Open gets a generation number. If another Open has begun or this renderer is gone (the
    // weak pointer has expired) when the creation callback runs, the callback destroys the new
    // chart instead of keeping it.
    const int generation = ++m_openGeneration;
    std::weak_ptr<int> alive = m_alive;
    CZentile::Create(window, path ? path : "", [this, alive, generation, done](CZentile *chart, bool ok) {
        if (alive.expired() || generation != m_openGeneration) {
            if (chart)
                chart->Destroy();
            return;
        }
        if (ok && chart && chart->isOpen()) {
            m_chart = chart;
            m_width = chart->imageWidth();
            m_height = chart->imageHeight();
            done(true);
            return;
        }
        if (chart)
            chart->Destroy();
        // On failure the renderer is closed before done(false) runs.
        Close();
        done(false);
    });
}

void CCachedZentile::Close()
{
    // The worker goes first: its threads read from m_chart, so they stop before the chart is
    // destroyed.
    m_worker.reset();
    if (m_chart) {
        m_chart->Destroy();
        m_chart = nullptr;
    }
    m_squares.ClearAll();
    m_width = m_height = 0;
}

namespace {
// Whether the squares go to the painter one by one: anything but the raster
// engine (a printer) takes them as they are, and so does a raster image of
// the squares' own pixel layout painted without a scale.
bool squaresOneByOne(QPainter &painter)
{
    if (!painter.paintEngine() || painter.paintEngine()->type() != QPaintEngine::Raster)
        return true;
    if (painter.worldTransform().type() > QTransform::TxTranslate)
        return false;
    QPaintDevice *device = painter.device();
    if (device->devType() == QInternal::Pixmap)
        return true; // the raster engine's pixmaps are 32-bit RGB images
    if (device->devType() != QInternal::Image)
        return false;
    const QImage::Format format = static_cast<QImage *>(device)->format();
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied;
}
} // namespace

void CCachedZentile::paintCells(QPainter &painter, double offX, double offY, bool clear)
{
    // A square's pixmap is made from its image on the first paint after a read and kept until the
    // next read.
    auto ready = [](DIB_square *s) -> const QPixmap & {
        if (!s->pixmap_valid) {
            s->pixmap = QPixmap::fromImage(s->image);
            s->pixmap_valid = true;
        }
        return s->pixmap;
    };
    for (int r = 0; r < m_grid.rows; ++r) {
        for (int c = 0; c < m_grid.columns; ++c) {
            const double cx = (m_grid.first_column + c) * 256.0 + offX;
            const double cy = (m_grid.first_row + r) * 256.0 + offY;
            DIB_square *&cell = m_grid.cell(r, c);
            if (cell) {
                painter.drawPixmap(QPointF(cell->x + offX, cell->y + offY), ready(cell));
                // A square marked to be read again is shown once more, then leaves its cell, so
                // queueMissing requests it anew.
                if (cell->state == 2)
                    cell = nullptr;
                continue;
            }
            // The coarse square covering the cell, magnified twice: only the
            // quarter that falls in this cell.
            const int gr = int(std::floor((m_grid.first_row + r) / 2.0)) - m_grid.coarse_first_row;
            const int gc = int(std::floor((m_grid.first_column + c) / 2.0)) - m_grid.coarse_first_column;
            if (DIB_square *coarse = m_grid.coarse[size_t(gr) * size_t(m_grid.coarse_columns) + size_t(gc)]) {
                // Worked: a cell at column 3 starts at 768 + offX, and a coarse square at x 256
                // covers 512 to 1023 here. So qx = 256, and the source is the coarse square's
                // right half, from x 128.
                const double qx = cx - (2 * coarse->x + offX), qy = cy - (2 * coarse->y + offY);
                painter.drawPixmap(QRectF(cx, cy, 256, 256), ready(coarse), QRectF(qx / 2, qy / 2, 128, 128));
                continue;
            }
            // What shows where no square is: as on a painted item's own
            // surface, which the scene graph clears before each paint.
            if (clear)
                painter.fillRect(QRectF(cx, cy, 256, 256), Qt::black);
            // The four squares one level down, each shrunk from 256 to 128 pixels, fill whatever
            // part of the cell they can.
            for (int k = 0; k < 4; ++k) {
                const int fr = 2 * r + k / 2, fc = 2 * c + k % 2;
                DIB_square *fine = m_grid.fine[size_t(fr) * size_t(2 * m_grid.columns) + size_t(fc)];
                if (fine)
                    painter.drawPixmap(QRectF(fine->x / 2 + offX, fine->y / 2 + offY, 128, 128), ready(fine),
                                       QRectF(0, 0, 256, 256));
            }
        }
    }
}

void CCachedZentile::placeGrid(const FRect &rect, double left, double top, int level)
{
    const int width = int(std::ceil(rect.right - rect.left)), height = int(std::ceil(rect.bottom - rect.top));
    m_grid.setup(top, left, width, height, level);

    if (!m_worker) {
        // The news of decoded squares reaches this renderer on the GUI
        // thread, unless it is gone by then.
        m_worker = std::make_unique<CWorker>(m_chart, [this, alive = std::weak_ptr<int>(m_alive)] {
            postToGuiThread([this, alive] {
                if (!alive.expired())
                    OutputArrived();
            });
        });
    }
    // Order matters here. Decoded squares join the cache and mark in-progress cells before the
    // queue is filtered, and only then are cached squares placed.
    m_worker->GetProcessed(m_grid, level, m_squares);
    m_worker->ProcessWebOutput(level, this);
    m_worker->FilterQueue(m_grid, level, m_squares);
    // Keeps three squares per cell; for example, a 4 × 3 grid needs 36.
    m_squares.Populate(3 * m_grid.columns * m_grid.rows);

    for (DIB_square *s = m_squares.front(); s;) {
        DIB_square *next = s->next;
        // Placed squares move to the front, so unplaced ones drift toward the back, where
        // queueMissing reuses them first.
        if (m_grid.set(s)) {
            m_squares.remove(s);
            m_squares.push_front(s);
        }
        s = next;
    }
}

void CCachedZentile::queueMissing(int level)
{
    for (int r = 0; r < m_grid.rows; ++r) {
        for (int c = 0; c < m_grid.columns; ++c) {
            if (m_grid.cell(r, c) || m_grid.cellInProgress(r, c))
                continue;
            // The back of the cache holds the squares longest unplaced. A new square is made only
            // when the list is empty.
            DIB_square *s = m_squares.pop_back();
            if (!s)
                s = new DIB_square;
            s->Invalidate();
            s->level = level;
            s->state = 0;
            s->x = (m_grid.first_column + c) * 256.0;
            s->y = (m_grid.first_row + r) * 256.0;
            m_worker->PutNeeded(s);
            // Waiting from now on: a frame with queued cells is not complete.
            m_grid.set_in_progress(s);
        }
    }
}

void CCachedZentile::Prefetch(const FRect &rect, const FPoint &origin, int level)
{
    if (!m_chart)
        return;
    // The origin is in level-0 pixels and 2^-level scales it to this level: at level 2 an origin x
    // of 4096 becomes 1024.
    const double toLevel = std::ldexp(1.0, -level);
    placeGrid(rect, origin.x * toLevel, origin.y * toLevel, level);
    queueMissing(level);
}

bool CCachedZentile::Draw(QPainter *painter, const FRect &rect, const FPoint &origin, int level)
{
    if (!m_chart) {
        // Without a chart the rectangle is painted white, and false tells the caller nothing was
        // drawn.
        painter->fillRect(QRectF(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top), Qt::white);
        return false;
    }
    const double toLevel = std::ldexp(1.0, -level);
    const double left = origin.x * toLevel, top = origin.y * toLevel;
    const double offX = rect.left - left, offY = rect.top - top;
    placeGrid(rect, left, top, level);

    if (squaresOneByOne(*painter)) {
        paintCells(*painter, offX, offY, false);
    } else {
        // Raster painting scaled (a zoom under way), or onto pixels of
        // another layout than the squares' (the image a scene graph
        // uploads): the frame is laid out unscaled, square by square, and
        // drawn in one go. Each square drawn scaled or converted on its own
        // costs the raster engine a round of its fill threads, and a scaled
        // one leaves a seam along its edges; one picture costs one round and
        // has none. The picture's pixels fall on the squares' pixels, so it
        // is sampled where the squares would have been.
        // Only the part that shows on the device (magnified, a part of the
        // rectangle), with the pixel around it that smooth scaling samples.
        QRectF part(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
        if (const QPaintDevice *device = painter->device()) {
            bool invertible = false;
            const QTransform toRect = painter->deviceTransform().inverted(&invertible);
            if (invertible)
                part &= toRect.mapRect(QRectF(0, 0, device->width(), device->height())).adjusted(-2, -2, 2, 2);
        }
        if (part.isEmpty())
            part = QRectF(rect.left, rect.top, 0, 0);
        // left0 keeps offX's fraction so square pixels land on whole frame pixels. Worked: offX
        // 10.4 and a part left of 100.7 give left0 = 99 + 0.4 = 99.4, and x0 = round(10.4 - 99.4)
        // = -89.
        const double left0 = std::floor(part.left()) - 1 + (offX - std::floor(offX));
        const double top0 = std::floor(part.top()) - 1 + (offY - std::floor(offY));
        // One extra pixel on the far side matches the one-pixel margin kept before left0.
        const QSize size(int(std::ceil(part.right() - left0)) + 1, int(std::ceil(part.bottom() - top0)) + 1);
        // One picture kept for every frame, as large as the largest part.
        if (m_frame.width() < size.width() || m_frame.height() < size.height())
            m_frame = QImage(size.expandedTo(m_frame.size()), QImage::Format_RGB32);
        if (!m_frame.isNull()) {
            const QRect used(QPoint(0, 0), size);
            const double x0 = std::round(offX - left0), y0 = std::round(offY - top0);
            QPainter frame(&m_frame);
            frame.setClipRect(used);
            // The frame is painted with the caller's render hints, so its scaling matches the
            // device's.
            frame.setRenderHints(painter->renderHints());
            paintCells(frame, x0, y0, true);
            // Beyond the grid, black too.
            const QRect grid(int(m_grid.first_column * 256 + x0), int(m_grid.first_row * 256 + y0),
                             m_grid.columns * 256, m_grid.rows * 256);
            for (const QRect &r : QRegion(used).subtracted(grid))
                frame.fillRect(r, Qt::black);
            frame.end();
            painter->drawImage(QPointF(left0, top0), m_frame, QRectF(used));
        }
    }

    // Missing cells are queued after painting, whichever path drew the frame.
    queueMissing(level);
    return true;
}

bool CCachedZentile::TimerCallback()
{
    // Whether decoded squares or web output wait to be placed; false before the first grid is
    // placed.
    return m_worker ? m_worker->OutputReady() : false;
}

void CCachedZentile::InvalidateAllDibs()
{
    // The worker is dropped before the squares are freed, because its threads and queue hold
    // squares. The chart's read cache is cleared so the next reads decode afresh.
    m_worker.reset();
    m_squares.ClearAll();
    if (m_chart)
        m_chart->invalidate_read_cache();
    Invalidate(m_window);
}

bool CCachedZentile::isLoading()
{
    return m_worker && m_worker->isBusy();
}

double CCachedZentile::getScaleAt(double x, double y) const
{
    // 0 when no chart is open.
    return m_chart ? m_chart->georeference()->get_scale(x, y) : 0;
}

double CCachedZentile::getZTLScaleAtCenter() const
{
    return m_chart ? getScaleAt(m_chart->widthInTiles() * 32.0, m_chart->heightInTiles() * 32.0) : 0;
}

bool CCachedZentile::CurrentChartDoesContain(double lat, double lon) const
{
    return m_chart && m_chart->doesContain(lat, lon);
}
