#pragma once
// Free functions over the POSIX file system: taking paths apart, making safe,
// unique and temporary names, reading and writing whole files, copying and
// moving, file facts, folders, file kinds by content, gzip unpacking, and the
// classic Windows-style file-access calls that the chart readers are written
// against. None throws, shows or logs anything: each reports failure through
// its result (false, 0, -1, null or the empty string).
//
// Paths are plain byte strings (UTF-8 or local 8-bit). For the text-only path
// functions the separators are '/', '\' and ':'; the extension is the text
// after the last '.' that stands after the last separator, without its dot.
//
// Threads: no shared state; any thread may call the text-only functions and
// the file functions on their own paths and handles. A seek followed by a read
// on a shared handle is not atomic: a reader that shares one handle among
// threads serialises its seek-and-read pairs itself.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// ---- Path and file-name functions (text only) ------------------------------
// Pass standard strings: the C library has a basename(const char *) of its own
// that a bare C string would pick.

// The folder part: the text before the last separator; "." when there is none.
std::string dirname(const std::string &path);
// The file part: the text after the last separator; the whole path when none.
std::string filename(const std::string &path);
// The file part without its extension and the '.' before it.
std::string basename(const std::string &path);
// The extension without its dot; empty when there is none.
std::string extension(const std::string &path);
// The path with its extension replaced by (or, without one, extended with '.'
// and) `ext`, given without a dot.
std::string filename_with_extension(const std::string &path, const std::string &ext);
std::string make_extension_lower_case(const std::string &path);
// Whether the first `length` bytes of `name` end in '.' plus `ext` (ignoring
// case) with at least one byte before the '.'.
bool filename_has_extension(const char *name, size_t length, const char *ext);
// The safe bytes of a text (ASCII letters, digits and "_-.+@"), at most 25 of
// them plus the text's own (cleaned) extension.
std::string make_safe_filename(const std::string &text);

// ---- Names that look at the file system -------------------------------------

// Creates a new, empty file "tmp<number>.<suffix>" (mode 0600) in the
// temporary folder, exclusively and without following a link at that name,
// and returns its path; the empty string when no file could be created.
std::string getTempFile(const std::string &suffix);
// Deletes every entry of the temporary folder that is not a folder.
void deleteAllTempFiles();
// Creates a new, empty file beside `target` (in its folder, under a hidden
// name made from the target's), exclusively and without following a link at
// that name, open for writing. Its mode is 0666 less the process's
// file-creation mask, as for any new file. The descriptor, with the name in
// `temporary`, or -1 with errno telling why.
int createFileBeside(const std::string &target, std::string &temporary);
// The path itself when nothing exists there, else base + '_' + number + the
// path's own '.' and extension, chosen so that nothing exists there.
std::string makeUniqueFilename(const std::string &path);

// ---- Reading ----------------------------------------------------------------

// Reads one line from `f` into `line` (CR bytes dropped, LF removed), skipping
// lines whose first byte other than space and tab is '#' and blank lines.
// False at the end of the file with no line read, or after a read error
// (std::ferror tells it from the end).
bool read_line_noncomment(FILE *f, std::string &line);

// The whole text file; the empty string when it cannot be opened or read.
std::string read_whole_file(const std::string &path);
// The whole file as bytes (at most 100,000,000 of them). False, with `bytes`
// unchanged, when the file cannot be opened, is larger, or reads short.
bool read_whole_file(const std::string &path, std::vector<uint8_t> &bytes);
// The first line that is neither blank nor a comment, not trimmed; empty
// when the file has none, or cannot be opened or read.
std::string read_first_line(const std::string &path);
// The first four bytes, little-endian (missing bytes 0xFF); 0xFFFFFFFF when
// the file cannot be opened.
uint32_t first4BytesOfFile(const std::string &path);
// The file's kind told from its first bytes, as a lower-case extension
// ("pdf", "pstf", "dvpage", "jpg", "ztl", "ovpkg", "zip", "gpx", "png", an XML
// top element or "xml", "csv"); empty when not recognised or unreadable.
std::string FileExtensionFromFileContent(const std::string &path);
// The lower-cased name of the first XML element in the first 10 lines.
std::string getTopXMLtag(const std::string &path);

// ---- Writing, copying, moving -------------------------------------------------

// Creates the file's folder and writes the text (up to its first NUL) into
// the file in place, truncating it first: for scratch files and devices,
// never for a file that holds something the user would miss (see
// replace_file_text). True when everything was written and the file closed.
bool write_to_file(const std::string &path, const std::string &text);
bool write_to_file(const std::string &path, const std::vector<uint8_t> &bytes);
bool write_to_file(const std::string &path, const void *data, size_t size);
// Creates the file's folder and replaces the file with the text through
// write_file_atomically: the old file or the new one, never a part.
bool replace_file_text(const std::string &path, const std::string &text);
// Writes all `size` bytes to the descriptor, going on after interruptions and
// short writes. False on failure, with errno telling why.
bool writeAll(int fd, const char *data, size_t size);
// Moves `temporary` over `target` in one step (both in the same folder) and
// flushes the folder entry to disk. The caller has flushed the file's data
// (fsync) first, so that a power cut leaves the old file or the new one.
bool commit_temporary_file(const std::string &temporary, const std::string &target);
// Flushes the data of files written without a flush to disk before they take
// their names: each file's own when there are a few, else the whole file
// system holding them in one call (hundreds of flushes of their own would
// take seconds). True when every flush succeeded.
bool flushFilesToDisk(const std::vector<std::string> &paths);
// Flushes the folder's entries (files made, renamed or removed) to disk.
bool flushFolderToDisk(const std::string &folder);
// Writes `size` bytes to `path` + ".tmp", flushes them to disk and moves the
// file over `path`. On failure the old file is untouched and the ".tmp" gone.
bool write_file_atomically(const std::string &path, const void *data, size_t size);
// Replaces `to` with a copy of `from` the same way: the copy is made under a
// temporary name beside `to`, flushed to disk and moved over it, so that a
// crash or a failed copy leaves `to` as it was, never empty or half copied.
bool copy_file_atomically(const std::string &from, const std::string &to);
// An advisory lock (flock) on the file `path`, made when missing and never
// removed, between the programs that work in one folder: held from a
// successful lock() until the object goes, or until its process ends,
// however it ends. The lock file itself holds nothing.
class FileLock
{
public:
    explicit FileLock(std::string path) : m_path(std::move(path)) {}
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    // Takes the lock, waiting at most `waitMs` for another holder to let
    // go; `waiting` runs once when it has to wait. False when another kept
    // it all that time, or when the lock file cannot be made or opened
    // (errno tells why: EWOULDBLOCK for the first).
    bool lock(int waitMs, const std::function<void()> &waiting = {});

private:
    std::string m_path;
    int m_fd = -1;
};
// Creates an empty file when there is none; an existing one stays untouched.
bool touchFile(const std::string &path);
// Copies a file, creating or replacing the target. False when either file
// cannot be opened, on any read or write error (the target may then hold part
// of the copy), and when both names are the same file.
bool CopyFile(const std::string &from, const std::string &to);
// Moves a file, replacing the target. Across file systems the file is copied
// (with its mode) to a temporary name beside the target, which then replaces
// the target; the source goes only after that succeeded, and the target is
// never lost. True when the file now lies at `to` and no longer at `from`;
// false, with errno telling why, when it could not be moved (the target is
// then as it was) or when only the source could not be removed afterwards
// (the target then already holds the copy).
bool rename(const std::string &from, const std::string &to);
// Unpacks a gzip file into `to` (replaced). False when either file cannot be
// opened, the stream is damaged or truncated, or the output cannot be written;
// `to` is then left as it was.
bool GUnzipFile(const std::string &from, const std::string &to);

// ---- File facts ---------------------------------------------------------------

bool isDirectory(const std::string &path);
// Whether both names reach one file (same device and inode); false when
// either cannot be found.
bool sameFile(const std::string &a, const std::string &b);
uint64_t getFileSize(const std::string &path);
bool getLastWriteTime(const std::string &path, uint64_t &time);
double getLastWriteTime(const std::string &path);
bool getLastWriteTimeAndSize(const std::string &path, uint64_t &time, uint64_t &size);
bool fileIsOlder(const std::string &a, const std::string &b);
bool fileWrittenWithin(const std::string &path, double seconds);
// (device << 24) + inode; a hash of the path text when the file is missing.
uint64_t getINode(const std::string &path);
// Bytes the user may still write on the file system holding the path (blocks
// reserved for the superuser not counted); -1 when it cannot be asked.
int64_t getFreeDiskSpace(const std::string &path);

// ---- Folders ------------------------------------------------------------------

// Creates the folder and its missing parents (mode 0755). True when the
// last mkdir succeeded, or when nothing had to be created and the path is a
// folder (a path ending in '/' therefore gives false even when created).
bool createPath(const std::string &path);
// Appends the names of the folder's entries except those beginning with '.'.
bool listDirectory(const std::string &folder, std::vector<std::string> &names);
// Appends folder + '/' + name for every entry that matches the pattern.
bool listDirectory(const std::string &folder, const char *pattern, std::vector<std::string> &paths);
// Wildcard match ('*', '?'), ignoring ASCII case.
bool pattern_match_ignorecase(const char *name, const char *pattern);
bool listSubDirectories(const std::string &folder, std::vector<std::string> &names);
// Deletes every file in the folder, then the folder; true when that last step
// succeeded. A path that is not a folder is deleted as a file.
bool deleteDirectorySingleLevel(const std::string &path);
uint64_t getDirectorySizeSingleLevel(const std::string &path);
// The latest modification time of the folder and its sub-folders at any depth,
// skipping "*.zt3" and "redir" sub-folders; false when the folder is missing.
bool getLastWriteTime_recursive_noZT3(const std::string &folder, uint64_t &latest);
// No removable card folders on this platform.
void enumerateStorageCards(std::vector<std::string> &list);
// Not available on this platform: false.
bool MoveAcrossVolumes(const std::string &from, const std::string &to);

// ---- Classic file-access calls over POSIX descriptors -------------------------
// A handle is a file descriptor; -1 is the invalid handle. Arguments that the
// comments call ignored are accepted for the classic argument lists only.

using HANDLE = int;
inline constexpr HANDLE INVALID_HANDLE_VALUE = -1;

// access 2: read-only; 1: write-only, created or truncated; any other value:
// read-write, created when missing. New files get mode 0666.
HANDLE CreateFileA(const char *path, uint32_t access, uint32_t share, void *security, uint32_t disposition,
                   uint32_t flags, int templateFile);
// One read of at most `size` bytes; *bytesRead gets the count (0 at the end,
// 0xFFFFFFFF on an error). True only when at least one byte was read.
bool ReadFile(HANDLE handle, void *buffer, uint32_t size, uint32_t *bytesRead, void *overlapped);
bool WriteFile(HANDLE handle, const void *data, uint32_t size, uint32_t *bytesWritten, void *overlapped);
bool CloseHandle(HANDLE handle);
// Seeks to the absolute 64-bit offset; the new position or -1.
int64_t SetFilePointer32(HANDLE handle, uint64_t offset);
// Seeks by a non-negative 32-bit offset from origin 0 (start), 1 (current) or
// 2 (end); the new position or -1.
int64_t SetFilePointer32(HANDLE handle, uint32_t offset, int origin);
int64_t SetFilePointer(HANDLE handle, uint32_t offset, int32_t *offsetHigh, int origin);
// Maps `length` bytes read-only (private) from the 64-bit offset
// offsetHigh:offset, which must be a multiple of the page size. Null when the
// offset is not aligned, the length is 0 or less, or the handle is not open
// for reading. Only bytes inside the file may be read through the view.
const void *MapViewOfFile(HANDLE handle, uint32_t access, uint32_t offsetHigh, uint32_t offset, int length);
bool UnmapViewOfFile(const void *address, int length);
bool DeleteFileA(const char *path);
bool MoveFileA(const char *from, const char *to);

// "application/gpx+xml", "text/plain", ... by extension (no dot, any case);
// "*/*" for an unknown extension.
const char *mime_type_from_extension(const char *extension);
