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
