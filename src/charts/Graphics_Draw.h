#pragma once
// Drawing and icon helpers of the chart view, the map objects and the display
// items: one place for the painter's pen, brush and line-style handling, and
// icon look-up by name (the user's "Icons" folder, then a path, then the
// program's resources) with @2x/@3x variants and tinting through a "_c"
// colour mask or three marker colours inside an SVG icon.
// Stateless (no cache: callers keep their pixmaps); any thread for the
// image functions, the painter's thread for the drawing functions.
#include "core/OV_HWND.h"
#include "core/Geometry.h"
#include "core/GraphicsColor.h"

#include <QImage>
#include <QPixmap>

#include <string>

class QPainter;

// ---- Drawing ------------------------------------------------------------------
void setScale(QPainter *p, float scale, float x, float y);
void DrawLine(QPainter *p, float x1, float y1, float x2, float y2);
void MDraw_Polyline(QPainter *p, const FPoint *points, int count);
void MDraw_Polygon(QPainter *p, const FPoint *points, int count);
void MDraw_PolygonFillAndOutline(QPainter *p, const FPoint *points, int count);
void MDraw_Circle(QPainter *p, const FPoint &centre, double radius);
void CGContextSetNoStroke(QPainter *p);
void CGContextSetStrokeColor(QPainter *p, const GraphicsColor &color);
void CGContextSetFillColor(QPainter *p, const GraphicsColor &color);
void FillSolidRect(QPainter *p, double x, double y, double width, double height, const GraphicsColor &color);
void CGContextSetLineWidth(QPainter *p, double width);
// Styles: 0 solid, 1 dashed, 2 dotted, 3 dash-dot, 4 dash-dot-dot; others solid.
void CGContextSetLineWidthStyle(QPainter *p, double width, int style);
void DrawIcon(QPainter *p, float x, float y, QPixmap *icon);

// ---- Items and screens --------------------------------------------------------
void getIconSize(QPixmap *icon, double &width, double &height);
void CGImageRelease(QPixmap *icon);
// Schedules a repaint of the anchor's item when it still exists and paints.
void Invalidate(OV_HWND window);
void forceActiveFocus(OV_HWND window);
float getMainScreenScaleFactor();

// ---- Images and icons ---------------------------------------------------------
// A new zero-filled (transparent) ARGB32 image whose rows are a multiple of
// 4 pixels long; the caller deletes it.
QImage *AllocImage(int width, int height);
// A new image: `image` with every visible pixel in the colour's hue and
// saturation and its own lightness; alpha kept. The caller deletes it.
QImage *ColorizeImage(QImage &image, const GraphicsColor &color);
// A new image: `image` with opaque white made fully transparent.
QImage *changeWhiteToTransparent(QImage &image);
// The image of an icon name; a null image when none is found.
QImage loadImage(const std::string &name);
QPixmap *LoadColorizedImage_atsize(const std::string &name, const GraphicsColor &color, bool &tinted, int factor);
QPixmap *LoadColorizedSVGImage(const std::string &name, const GraphicsColor &color, bool &tinted);
// SVG first, then the best raster variant for the screen; null when none.
// Release the pixmap with CGImageRelease.
QPixmap *LoadColorizedImage(const char *name, const GraphicsColor &color, bool &tinted);
