#pragma once
// Loads and sets up the OpenGL driver of the application's X display on the
// calling thread, so that the window's OpenGL contexts, made later, find it
// ready. It only asks GLX for the screen's configurations: it makes no OpenGL
// context and leaves Qt's OpenGL integration alone (Qt sets that up on first
// use, with no lock), so it may run on another thread while the GUI thread
// goes on. The display's Xlib calls are thread-safe: Qt's X platform turns
// Xlib's locking on.

// The application's X display (an Xlib Display); null on another platform.
// GUI thread.
void *applicationXDisplay();

// `display` as applicationXDisplay() gave it; it outlives the call.
void warmUpGlxDriver(void *display);
