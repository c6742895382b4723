#pragma once
// Loads and sets up the OpenGL driver of an X display on the calling thread,
// over an X connection of its own, and keeps the driver loaded: the window's
// OpenGL contexts, made later on Qt's connection, find it ready. Makes no
// OpenGL context and leaves Qt's connection and its OpenGL integration
// alone, so it may run on any thread while the GUI thread goes on.
#include <QByteArray>

// The name of the X display the application shows on; empty on another
// platform. GUI thread.
QByteArray xDisplayName();

void warmUpGlxDriver(const QByteArray &displayName);
