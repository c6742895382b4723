#pragma once
// Keeps an overlay file on disk while the program runs, so that a crash or a
// power cut loses at most the last moments of the user's work, not the day's
// marks or the voyage's track. Once the owner's file is due its save runs
// within a delay: `edit_delay` after an edit (an object made, moved, changed
// or deleted), `growth_delay` while a track grows by recording. Changes made
// meanwhile join that save; the delay counts from the first of them, so a
// stream of changes (a drag, a track being recorded) is still saved at least
// once a delay. The owner's save serialises the file into memory and hands
// the bytes to the file-writer thread (CSerializable::WriteFileInBackground):
// the GUI thread does not wait for the disk.
// Off until the program switches it on at start-up: a tool or a test that
// saves its own files has no use for saves it did not ask for.
// GUI thread only.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

class CSerializable;

class COverlayAutosave
{
public:
    static bool enabled;
    static std::chrono::milliseconds edit_delay;
    static std::chrono::milliseconds growth_delay;
    // After a background save that failed: the first delay before the save
    // runs again, doubled after each further failure up to `retry_limit`.
    static std::chrono::milliseconds retry_delay;
    static std::chrono::milliseconds retry_limit;

    explicit COverlayAutosave(std::function<void()> save);
    COverlayAutosave(const COverlayAutosave &) = delete;
    COverlayAutosave &operator=(const COverlayAutosave &) = delete;

    // The owner's file is due: its save runs no later than `within` from now.
    void due(std::chrono::milliseconds within);
    void afterEdit() { due(edit_delay); }
    void afterGrowth() { due(growth_delay); }
    // A save of the owner's file `path` failed: the owner's save runs again
    // by itself, after `retry_delay`, then twice that after each further
    // failure of that file (at most `retry_limit`), until one succeeds or a
    // newer save takes its place. A change meanwhile brings the save forward
    // as usual. Each of the owner's files keeps its own count.
    void failed(const std::string &path);
    // A save of the owner's file `path` succeeded, in the background or not:
    // its next failure waits the first delay again, and is told again
    // (TellIfFileNotSaved); the owner's other files keep their counts.
    void succeeded(const std::string &path);
    // The failures of `path` since its last save that succeeded, and the
    // delay before the save that the last of them set off (zero when none).
    unsigned failures(const std::string &path) const;
    std::chrono::milliseconds retryDelay(const std::string &path) const;
    // Held by a save on its way: its result reaches the autosave only while
    // the owner lives.
    std::weak_ptr<COverlayAutosave *> handle() const { return m_self; }

private:
    std::function<void()> m_save;
    std::chrono::steady_clock::time_point m_deadline{};
    bool m_armed = false;
    unsigned m_shot = 0; // the timer shot that runs the save; earlier shots do nothing
    // By file: failed saves since the last one that succeeded.
    std::map<std::string, unsigned> m_failures;
    // Held by the timer shots: a shot after the owner is gone does nothing.
    std::shared_ptr<COverlayAutosave *> m_self;
};

// An owner's save in the background: hands `file` to the file writer
// (CSerializable::WriteFileInBackground) and clears `due`. A write that
// fails makes `due` true again, is told (TellIfFileNotSaved) and is tried
// again by `autosave`, unless a later save of the file holds the change:
// every save of the file, in the background or not, counts itself in
// `saves`. A write that succeeds lets a later failure of the file be told
// again. `saves` and `due` outlive the write.
void SaveOverlayFileInBackground(CSerializable &file, const std::string &path, int magic, unsigned &saves,
                                 bool &due, COverlayAutosave &autosave);
