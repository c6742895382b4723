#include "QT/QmlTypes.h"
