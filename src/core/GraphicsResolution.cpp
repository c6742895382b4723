/*
 * Holds the QML engine pointer, the screen's pixel ratio and the squared hit tolerances derived
 * from it.
 */
#include "core/GraphicsResolution.h"

QQmlApplicationEngine *theAppEngine = nullptr;
double graphicsResolution = 1.0;
double graphicsClickPrecisionSq = 16.0;
double graphicsTouchPrecisionSq = 400.0;

void setGraphicsResolution(double ratio)
{
    graphicsResolution = ratio;
    // These are 9 and 15 pixels squared; a ratio of 2 gives 324 and 900.
    graphicsClickPrecisionSq = 81 * ratio * ratio;
    graphicsTouchPrecisionSq = 225 * ratio * ratio;
}
