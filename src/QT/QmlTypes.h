#pragma once
// C++ types of the program that its QML files create or use, registered in
// the module com.orvane.ov 1.0. Each entry names a class of an area library.
#include <QtQml/qqml.h>

#include "app/OrvaneAppModel.h"
#include "core/platform_utils.h"
#include "overlays/PaintedIcon.h"

struct COperatingSystemForeign
{
    Q_GADGET
    QML_FOREIGN(COperatingSystem)
    QML_NAMED_ELEMENT(COperatingSystem)
};

struct COrvaneAppModelForeign
{
    Q_GADGET
    QML_FOREIGN(COrvaneAppModel)
    QML_NAMED_ELEMENT(OrvaneAppModel)
};

struct CPaintedIconForeign
{
    Q_GADGET
    QML_FOREIGN(CPaintedIcon)
    QML_NAMED_ELEMENT(CPaintedIcon)
};
