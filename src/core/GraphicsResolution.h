#pragma once
// Set once the main window knows its screen: the device pixel ratio, and the
// squared click and touch tolerances in device pixels (9 and 15 pixels scaled
// by the ratio). Map objects and the map view hit-test with them.
// GUI thread only.
class QQmlApplicationEngine;

// The program's QML engine; null before start-up creates it and after
// shutdown.
extern QQmlApplicationEngine *theAppEngine;

extern double graphicsResolution;
extern double graphicsClickPrecisionSq;
extern double graphicsTouchPrecisionSq;

// Sets the resolution and the click and touch tolerances for a device pixel ratio.
void setGraphicsResolution(double devicePixelRatio);
