#include "views/DisplayView.h"

void CDisplayViewArrangementSet::save_layout_if_changed() {}
