#pragma once
// Free functions over the POSIX file system. None throws or shows anything:
// each reports failure through its result. No shared state.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Reads one line from `f` into `line` (CR bytes dropped, LF removed), skipping
// lines whose first byte other than space and tab is '#' and blank lines.
// False at the end of the file with no line read.
bool read_line_noncomment(FILE *f, std::string &line);

std::string read_whole_file(const std::string &path);
bool read_whole_file(const std::string &path, std::vector<uint8_t> &bytes);
std::string read_first_line(const std::string &path);

bool write_to_file(const std::string &path, const std::string &text);
bool write_to_file(const std::string &path, const std::vector<uint8_t> &bytes);

bool isDirectory(const std::string &path);
bool createPath(const std::string &path);
bool deleteDirectorySingleLevel(const std::string &path);

// Moves `temporary` over `target` in one step (both in the same folder) and
// flushes the folder entry to disk. The caller has flushed the file's data
// (fsync) first, so that a power cut leaves the old file or the new one.
bool commit_temporary_file(const std::string &temporary, const std::string &target);
// Writes `size` bytes to `path` + ".tmp", flushes them to disk and moves the
// file over `path`. On failure the old file is untouched.
bool write_file_atomically(const std::string &path, const void *data, size_t size);
