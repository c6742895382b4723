/*
 * Integer HLS conversion on a 0..252 scale. RGBtoHLS takes lightness and saturation from the
 * largest and smallest channel, and hue from which channel is largest, in steps of 42 (a sixth of
 * 252). HLStoRGB rebuilds each channel through HueToRGB at hue offsets of plus and minus 84 and
 * rescales the result to 0..255.
 */
#include "charts/Graphics.h"

#include <algorithm>

void RGBtoHLS(int r, int g, int b, int &h, int &l, int &s)
{
    const int mx = std::max({r, g, b});
    const int mn = std::min({r, g, b});
    const int sum = mx + mn;
    // Worked: pure red (255,0,0) gives sum 255 and l = 64515/510 = 126. It also gives s = 252 and
    // h = bd - gd = 42 - 42 = 0.
    l = (sum * 252 + 255) / 510;
    if (mx == mn) {
        s = 0;
        h = 168;
        return;
    }
    const int d = mx - mn;
    if (sum * 252 < 64513)
        s = (d * 252 + sum / 2) / sum;
    else
        s = (d * 252 + (510 - sum) / 2) / (510 - sum);
    const int rd = ((mx - r) * 42 + d / 2) / d;
    const int gd = ((mx - g) * 42 + d / 2) / d;
    const int bd = ((mx - b) * 42 + d / 2) / d;
    if (r == mx)
        h = bd - gd;
    else if (g == mx)
        h = 84 + rd - bd;
    else
        h = 168 + gd - rd;
    // Hue is wrapped once into range; a value of exactly 252 is left as it is.
    if (h < 0)
        h += 252;
    if (h > 252)
        h -= 252;
}

int HueToRGB(int m1, int m2, int hue)
{
    if (hue < 0)
        hue += 252;
    if (hue > 252)
        hue -= 252;
    if (hue < 42)
        return m1 + ((m2 - m1) * hue + 21) / 42;
    if (hue < 126)
        return m2;
    if (hue < 168)
        return m1 + ((m2 - m1) * (168 - hue) + 21) / 42;
    return m1;
}

void HLStoRGB(int h, int l, int s, int &r, int &g, int &b)
{
    if (s == 0) {
        r = g = b = l * 255 / 252;
        return;
    }
    const int m2 = l < 127 ? (l * (252 + s) + 126) / 252 : l + s - (l * s + 126) / 252;
    const int m1 = 2 * l - m2;
    r = (HueToRGB(m1, m2, h + 84) * 255 + 126) / 252;
    g = (HueToRGB(m1, m2, h) * 255 + 126) / 252;
    b = (HueToRGB(m1, m2, h - 84) * 255 + 126) / 252;
}
