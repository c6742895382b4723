#pragma once
// The one installed implementation of an interface that a lower area declares
// and an upper area provides at start-up (the application shell, the chart
// chooser, the owner of the overlays). Null until something is installed.
// GUI thread only.
#include <utility>

template <class Interface>
struct InterfaceSlot
{
    static Interface *&current()
    {
        static Interface *installed = nullptr;
        return installed;
    }
    // Installs `next` (null removes it); returns the previous one.
    static Interface *install(Interface *next) { return std::exchange(current(), next); }
};
