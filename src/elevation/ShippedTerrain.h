#pragma once
// The terrain tiles built into the program (heights and normals of the demo
// chart's area, levels 1 to 9), so that terrain works offline there from the
// first start. GUI thread (start-up).
#include <string>

// Copies every built-in tile that `folder` (the terrain cache folder) lacks
// into it; a file already there (a download) is not replaced, except once
// when the folder's copies came from other built-in tiles than this
// program's (an earlier program's), which are all replaced then. A tile such
// a renewal could not replace is replaced by a later call, alone. Each copy
// appears under its name only once complete and flushed to disk; a copy that
// a crash cut short is made again at the next call. One program at a time
// copies into the folder: one that finds another at it waits for it up to
// `builtInCopiesWaitMs`, then copies nothing. Returns how many tiles were
// copied.
int installShippedTerrain(const std::string &folder);
