#pragma once
// Drawing helpers shared by the chart view and the map objects. The integer
// RGB <-> HLS conversion works on a 0..252 scale for hue, lightness and
// saturation (red, green and blue 0..255); it serves icon tinting and the
// chart colour adjustment. Stateless; any thread.

void RGBtoHLS(int r, int g, int b, int &h, int &l, int &s);
void HLStoRGB(int h, int l, int s, int &r, int &g, int &b);
int HueToRGB(int m1, int m2, int hue);
