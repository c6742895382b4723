#include "ui/Box.h"
#include "Window.h"
