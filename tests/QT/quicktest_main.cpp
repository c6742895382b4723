#include <QtQuickTest>
QUICK_TEST_MAIN(orvanta_qml)
