#pragma once
#include "ui/Box.h"
