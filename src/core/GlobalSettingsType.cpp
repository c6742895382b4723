/*
 * Keeps every settings entry in one singly linked list sorted by order. The constructor inserts
 * the entry, the destructor unlinks it, and the base menu hooks do nothing.
 */
#include "core/GlobalSettingsType.h"

CGlobalSettingsType *CGlobalSettingsType::head = nullptr;

CGlobalSettingsType::CGlobalSettingsType(const char *title_, int order_) : title(title_), order(order_)
{
    CGlobalSettingsType **link = &head;
    // The walk stops before the first entry whose order is not smaller, so an entry with an equal
    // order goes ahead of the earlier ones.
    while (*link && (*link)->order < order)
        link = &(*link)->next;
    next = *link;
    *link = this;
}

CGlobalSettingsType::~CGlobalSettingsType()
{
    for (CGlobalSettingsType **link = &head; *link; link = &(*link)->next) {
        if (*link == this) {
            *link = next;
            break;
        }
    }
}

bool CGlobalSettingsType::addMenu(CMenuTree *, const std::string &, OV_HWND) { return false; }

void CGlobalSettingsType::showDialog(OV_HWND) {}
