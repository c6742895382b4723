/*
 * Reads and replaces the installed item host through its interface slot.
 */
#include "views/ItemHost.h"

#include "core/InterfaceSlot.h"

IItemHost *itemHost() { return InterfaceSlot<IItemHost>::current(); }
IItemHost *setItemHost(IItemHost *next) { return InterfaceSlot<IItemHost>::install(next); }
