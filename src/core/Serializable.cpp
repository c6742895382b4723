#include "core/Serializable.h"

#include "core/file_utils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QMetaObject>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

Q_LOGGING_CATEGORY(lcSerial, "ov.core.serial")

std::string folderOfFile(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string withSlash(const std::string &folder) { return folder == "/" ? folder : folder + "/"; }

// Files that exist but did not read in this run: WriteFile leaves them for
// the user instead of replacing them with what the program holds.
std::mutex g_unreadableMutex;
std::set<std::string> g_unreadable; // guarded by g_unreadableMutex

void setUnreadable(const std::string &path, bool unreadable)
{
    std::lock_guard lock(g_unreadableMutex);
    if (unreadable)
        g_unreadable.insert(path);
    else
        g_unreadable.erase(path);
}

bool isUnreadable(const std::string &path)
{
    std::lock_guard lock(g_unreadableMutex);
    return g_unreadable.count(path) != 0;
}

// -1: missing; otherwise the size in bytes.
int64_t fileSize(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

// A file is trusted only when it read to its end: a file cut short (copied
// from a full card, a truncated backup) may otherwise read as a list of
// empty records that the next save writes over the user's file.
bool readBody(CSerializable &object, CSerializable::InStream &in, int magic)
{
    if (magic != 0) {
        CSerializable::Section section(in);
        if (!section.declaremagic(magic))
            return false;
    }
    return object.Serialize(in) && in.good() && !in.cutShort();
}

// ---- Saves in the background --------------------------------------------------------------

// Results go back to the main thread as queued calls on the application
// object. Once its destructor has begun nothing more is posted: the flag is
// set there, under the same lock as every post.
std::mutex g_postMutex;
QCoreApplication *g_postTo = nullptr; // guarded by g_postMutex

// On the main thread, with the application object alive: results of saves
// handed over from now on are posted to it.
void watchApplication()
{
    QCoreApplication *app = QCoreApplication::instance();
    std::lock_guard lock(g_postMutex);
    if (!app || g_postTo == app)
        return;
    g_postTo = app;
    qAddPostRoutine([] {
        std::lock_guard gone(g_postMutex);
        g_postTo = nullptr;
    });
}

void postToMainThread(std::function<void()> call)
{
    std::lock_guard lock(g_postMutex);
    if (g_postTo)
        QMetaObject::invokeMethod(g_postTo, std::move(call), Qt::QueuedConnection);
}

// The one file-writer thread: saves handed over wait in a queue, at most one
// for each file, and are written one at a time. Started by the first save
// handed over; at the end of the program it writes what still waits and
// stops.
class BackgroundWriter
{
public:
    struct Job
    {
        std::string path;
        std::vector<uint8_t> bytes;
        std::function<void(bool)> done;
    };

    static BackgroundWriter &instance()
    {
        static BackgroundWriter writer;
        return writer;
    }

    ~BackgroundWriter()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_work.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    void submit(Job job)
    {
        std::unique_lock lock(m_mutex);
        auto waiting = findWaiting(job.path);
        if (waiting != m_queue.end()) {
            // The newer save holds everything the waiting one would write.
            *waiting = std::move(job);
        } else {
            m_queue.push_back(std::move(job));
        }
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        lock.unlock();
        m_work.notify_one();
    }

    // A save written now, on the caller's thread, takes the place of a
    // waiting one and follows the one being written.
    void supersede(const std::string &path)
    {
        std::unique_lock lock(m_mutex);
        auto waiting = findWaiting(path);
        if (waiting != m_queue.end())
            m_queue.erase(waiting);
        m_idle.wait(lock, [&] { return m_writing != path; });
        m_failed.erase(path);
    }

    bool finish(const std::string &path)
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [&] { return m_writing != path && findWaiting(path) == m_queue.end(); });
        return m_failed.count(path) == 0;
    }

    // The memory of the last save of `path`, for the next one to serialise
    // into: its pages are mapped already (a fresh buffer of a few megabytes
    // costs more in page faults than the serialising itself).
    std::vector<uint8_t> takeRoom(const std::string &path)
    {
        std::lock_guard lock(m_mutex);
        auto room = m_room.find(path);
        if (room == m_room.end())
            return {};
        std::vector<uint8_t> bytes = std::move(room->second);
        m_room.erase(room);
        return bytes;
    }

    void finishAll()
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [&] { return m_writing.empty() && m_queue.empty(); });
    }

private:
    BackgroundWriter() = default;

    std::deque<Job>::iterator findWaiting(const std::string &path)
    {
        return std::find_if(m_queue.begin(), m_queue.end(), [&](const Job &j) { return j.path == path; });
    }

    static bool write(const Job &job)
    {
        if (isUnreadable(job.path)) {
            qCWarning(lcSerial) << "Not replacing a file that did not read:" << job.path.c_str();
            return false;
        }
        return createPath(folderOfFile(job.path)) &&
               write_file_atomically(job.path, job.bytes.data(), job.bytes.size());
    }

    void run()
    {
        pthread_setname_np(pthread_self(), "ov-file-writer");
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_work.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_queue.empty())
                return; // stopping, and nothing waits
            Job job = std::move(m_queue.front());
            m_queue.pop_front();
            m_writing = job.path;
            lock.unlock();

            QElapsedTimer clock;
            clock.start();
            const bool ok = write(job);
            if (ok)
                qCDebug(lcSerial).noquote().nospace()
                    << "Saved in the background: " << QString::fromStdString(job.path) << " (" << job.bytes.size()
                    << " bytes, " << clock.elapsed() << " ms)";
            else
                qCWarning(lcSerial).noquote() << "Could not save in the background:" << QString::fromStdString(job.path);
            if (job.done)
                postToMainThread([done = std::move(job.done), ok] { done(ok); });

            lock.lock();
            if (ok)
                m_failed.erase(job.path);
            else
                m_failed.insert(job.path);
            m_writing.clear();
            m_room[job.path] = std::move(job.bytes);
            m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_work; // a save waits, or the writer stops
    std::condition_variable m_idle; // a save was written
    // Guarded by m_mutex:
    std::deque<Job> m_queue;
    std::string m_writing;          // the file being written; empty when none
    std::set<std::string> m_failed; // files whose last background save failed
    std::map<std::string, std::vector<uint8_t>> m_room; // the memory of each file's last save
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace

CSerializable::Type *CSerializable::Type::head = nullptr;

CSerializable::Type::Type(unsigned id_) : id(int(id_))
{
    next = head;
    head = this;
}

CSerializable::Type::~Type()
{
    for (Type **link = &head; *link; link = &(*link)->next) {
        if (*link == this) {
            *link = next;
            break;
        }
    }
}

CSerializable *CSerializable::Type::CreateId(int id)
{
    for (Type *t = head; t; t = t->next)
        if (t->id == id)
            return t->Create();
    return nullptr;
}

bool CSerializable::WritePolymorphic(IOStream &stream)
{
    const int64_t header = stream.position();
    const int32_t fields[2] = {GetTypeId(), 0};
    if (!stream.write(fields, sizeof fields) || !Serialize(stream))
        return false;
    const int32_t length = int32_t(stream.position() - header - 8);
    stream.patch(header + 4, &length, 4);
    return stream.good();
}

CSerializable *CSerializable::ReadPolymorphic(IOStream &stream)
{
    int32_t fields[2];
    if (!stream.read(fields, sizeof fields) || fields[1] < 1)
        return nullptr;
    const int64_t payloadEnd = stream.position() + fields[1];
    if (payloadEnd > stream.size())
        stream.markCutShort();
    CSerializable *object = Type::CreateId(fields[0]);
    if (object) {
        // The object's sections may not reach beyond its record (nor beyond
        // the section the record lies in).
        stream.m_bounds.push_back(stream.m_bounds.empty() ? payloadEnd : std::min(payloadEnd, stream.m_bounds.back()));
        const bool ok = object->Serialize(stream);
        stream.m_bounds.pop_back();
        if (!ok) {
            delete object;
            object = nullptr;
        }
    } else {
        qCDebug(lcSerial) << "Skipping a record of unknown type" << fields[0];
    }
    if (stream.position() != payloadEnd) {
        stream.dataSkipped = true;
        stream.seek(payloadEnd);
    }
    return object;
}

bool CSerializable::WriteFile(const char *path, OV_HWND anchor, int magic)
{
    return WriteFile(std::string(path ? path : ""), anchor, magic);
}

bool CSerializable::WriteFile(const std::string &path, OV_HWND anchor, int magic)
{
    if (path.empty())
        return false;
    if (isUnreadable(path)) {
        qCWarning(lcSerial) << "Not replacing a file that did not read:" << path.c_str();
        return false;
    }
    // The same ".tmp" is written by a background save: one of the file
    // still on its way is finished first, or dropped while it waits.
    BackgroundWriter::instance().supersede(path);
    const std::string temporary = path + ".tmp";
    if (!createPath(folderOfFile(path)))
        return false;
    OutStream out;
    out.anchor = anchor;
    out.folder = withSlash(folderOfFile(temporary));
    if (!out.Open(temporary)) {
        qCWarning(lcSerial) << "Could not create" << temporary.c_str();
        return false;
    }
    bool ok = true;
    if (magic != 0) {
        Section section(out);
        ok = section.declaremagic(magic);
    }
    ok = ok && Serialize(out);
    // Data on disk before the name points at it: a power cut leaves the old
    // file or the new one.
    ok = out.Finish(true) && ok;
    if (!ok || !commit_temporary_file(temporary, path)) {
        // The old file stays as it was; half a new one is no use to anybody.
        qCWarning(lcSerial) << "Could not write" << temporary.c_str();
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool CSerializable::WriteFileInBackground(const std::string &path, int magic, std::function<void(bool)> done)
{
    if (path.empty())
        return false;
    if (isUnreadable(path)) {
        qCWarning(lcSerial) << "Not replacing a file that did not read:" << path.c_str();
        return false;
    }
    OutStream out;
    out.folder = withSlash(folderOfFile(path));
    bool ok = out.OpenMemory(BackgroundWriter::instance().takeRoom(path));
    if (magic != 0) {
        Section section(out);
        ok = ok && section.declaremagic(magic);
    }
    ok = ok && Serialize(out);
    ok = out.Finish(false) && ok;
    if (!ok) {
        qCWarning(lcSerial) << "Could not serialise" << path.c_str();
        return false;
    }
    watchApplication();
    BackgroundWriter::instance().submit({path, out.takeBytes(), std::move(done)});
    return true;
}

bool CSerializable::FinishBackgroundSaves(const std::string &path) { return BackgroundWriter::instance().finish(path); }

void CSerializable::FinishBackgroundSaves() { BackgroundWriter::instance().finishAll(); }

bool CSerializable::ReadFile(const char *path, OV_HWND anchor, int magic)
{
    return ReadFile(std::string(path ? path : ""), anchor, magic);
}

bool CSerializable::ReadFile(const std::string &path, OV_HWND anchor, int magic)
{
    // A save of the file on its way in the background is read, not the file before it.
    FinishBackgroundSaves(path);
    InStream in;
    in.anchor = anchor;
    in.folder = withSlash(folderOfFile(path));
    if (in.Open(path)) {
        const bool ok = readBody(*this, in, magic);
        setUnreadable(path, !ok);
        if (!ok)
            qCWarning(lcSerial).noquote() << (in.cutShort() ? "File is cut short;" : "File does not read;")
                                          << "it is kept as it is:" << QString::fromStdString(path);
        return ok;
    }
    const int64_t size = fileSize(path);
    const std::string temporary = path + ".tmp";
    if (size > 0) {
        // Not ours, damaged or unreadable: left alone, whatever a ".tmp" holds.
        setUnreadable(path, true);
        qCWarning(lcSerial) << "File does not read; it is kept as it is:" << path.c_str();
        return false;
    }
    if (fileSize(temporary) < 0)
        return false;

    // A save was interrupted before the new file took the old one's place.
    // The ".tmp" is used only when it reads completely; otherwise the object
    // gets back what it held and both files stay.
    OutStream snapshot;
    snapshot.OpenMemory();
    const bool saved = Serialize(snapshot) && snapshot.Finish(false);
    InStream tmp;
    tmp.anchor = anchor;
    tmp.folder = in.folder;
    if (tmp.Open(temporary) && readBody(*this, tmp, magic) && tmp.position() == tmp.size()) {
        tmp.Close();
        if (!commit_temporary_file(temporary, path))
            qCWarning(lcSerial) << "Could not move" << temporary.c_str() << "into place";
        return true;
    }
    qCWarning(lcSerial) << "Interrupted save does not read; it is kept as it is:" << temporary.c_str();
    if (saved) {
        InStream restore;
        if (restore.Open(snapshot.bytes().data(), snapshot.bytes().size()))
            Serialize(restore);
    }
    return false;
}

std::string CSerializable::SetAside(const std::string &path, bool copy)
{
    if (fileSize(path) < 0)
        return {};
    const std::string stamp = QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss").toStdString();
    std::string target = path + "." + stamp + ".bad";
    for (int n = 2; fileSize(target) >= 0 && n < 1000; ++n)
        target = path + "." + stamp + "-" + std::to_string(n) + ".bad";
    if (copy) {
        if (!QFile::copy(QString::fromStdString(path), QString::fromStdString(target))) {
            qCWarning(lcSerial) << "Could not copy" << path.c_str();
            return {};
        }
        return target;
    }
    if (::rename(path.c_str(), target.c_str()) != 0) {
        qCWarning(lcSerial) << "Could not set aside" << path.c_str();
        return {};
    }
    setUnreadable(path, false);
    qCWarning(lcSerial) << "Set aside" << path.c_str() << "as" << target.c_str();
    return target;
}

int CSerializable::readMagic(const std::string &path)
{
    InStream in;
    if (!in.Open(path))
        return 0;
    uint8_t marker;
    uint32_t length;
    int32_t magic;
    if (!in.read(&marker, 1) || marker != kSectionMarker || !in.read(&length, 4) || length != 9 || !in.read(&magic, 4))
        return 0;
    return magic;
}

bool CSerializable::CutToFit(std::string &text)
{
    if (text.size() <= size_t(kMaxStringLength))
        return false;
    size_t end = size_t(kMaxStringLength);
    // Back over continuation bytes (10xxxxxx) to the start of a character.
    for (int k = 0; k < 3 && end > 0 && (uint8_t(text[end]) & 0xC0) == 0x80; ++k)
        --end;
    text.resize(end);
    return true;
}
