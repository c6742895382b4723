/*
 * Hands an alert mark to the installed mark manager, or logs a debug line without one.
 */
#include "input/AlertMarks.h"

#include <QDebug>

void PlaceAlertMark(const IAlertMarks::Mark &mark, bool startGoto)
{
    if (IAlertMarks *marks = alertMarks())
        marks->placeAlertMark(mark, startGoto);
    else
        qDebug() << "no mark manager for the alert mark" << mark.name.c_str();
}
