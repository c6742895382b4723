// The 3D page tests' shared base class (ThreeDWindow.h) is compiled once
// here with its meta-object, for every program that holds one of them.
#include "ThreeDWindow.h"
