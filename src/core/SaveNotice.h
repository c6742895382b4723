#pragma once
// The user is told of a failed save of their files (marks, routes, tracks,
// settings, page layout) once: one box stands for every failure until the
// files that failed have been written again. Saves run often, in the
// background and at every pause of the program; a box at each would bury
// the user. GUI thread only.
#include <string>

// After a save of all of the user's data: tells the user when it failed,
// unless a failure told before still stands, and when it succeeded lets
// every later failure be told again. Returns `saved`.
bool TellIfNotSaved(bool saved);
// After a save of the one file `path`: tells the user when it failed,
// unless a failure told before still stands. A failure of this file stands
// until this file is written, whichever way (each writer of a user's file
// calls this with `saved` true), or everything is saved. One file that
// keeps failing is told once, however often others are saved. Returns
// `saved`.
bool TellIfFileNotSaved(const std::string &path, bool saved);
