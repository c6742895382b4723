#pragma once
// Stand-in for the page layout until the pages land: keeps the save that
// shutdown makes.
class CDisplayViewArrangementSet
{
public:
    void save_layout_if_changed();
};
