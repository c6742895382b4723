// Makes sure the static QML module com.orvane.ov is registered in every
// program and test that links it.
#include <QtQml/qqmlextensionplugin.h>

void qml_register_types_com_orvane_ov();

namespace {
struct RegisterOrvaneModule
{
    RegisterOrvaneModule() { qml_register_types_com_orvane_ov(); }
} registerOrvaneModule;
} // namespace
