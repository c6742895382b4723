#pragma once
// CGlobalSettingsType: one entry of the global Settings menu. Every entry is
// a static object that links itself into CGlobalSettingsType::head, kept in
// ascending `order` (of equal orders, the entry constructed last comes
// first). The list is filled before main() and never changes afterwards.
// GUI thread only.
#include "core/OV_HWND.h"

#include <string>

class CMenuTree;

class CGlobalSettingsType
{
public:
    CGlobalSettingsType(const char *title, int order);
    virtual ~CGlobalSettingsType();

    // Adds the entry's own items under `prefix`; false (the base) when the
    // menu should offer one item that calls showDialog instead.
    virtual bool addMenu(CMenuTree *menu, const std::string &prefix, OV_HWND anchor);
    virtual void showDialog(OV_HWND anchor);

    std::string title;
    int order;
    CGlobalSettingsType *next = nullptr;

    static CGlobalSettingsType *head;
};
