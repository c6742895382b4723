/*
 * Stores a colour as four floats as given, and converts them to QColor and to "#AARRGGBB" text and
 * back. Each conversion clamps its own copy of the values and leaves the stored floats unchanged.
 */
#include "core/GraphicsColor.h"

#include "core/Attributes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

int toByte(float x)
{
    // Negative values and NaN give 0, and values above 1 give 255; 0.5 gives lround(127.5) = 128.
    if (!(x > 0)) // NaN too
        return 0;
    return int(std::lround(std::min(x, 1.0f) * 255.0f));
}

} // namespace

GraphicsColor::GraphicsColor(float red, float green, float blue, float alpha) { set(red, green, blue, alpha); }

GraphicsColor::GraphicsColor(const QColor &color)
{
    // An invalid QColor leaves this colour invalid, with its default floats.
    if (color.isValid())
        set(color.redF(), color.greenF(), color.blueF(), color.alphaF());
}

void GraphicsColor::set(float red, float green, float blue, float alpha)
{
    m_rgba[0] = red;
    m_rgba[1] = green;
    m_rgba[2] = blue;
    m_rgba[3] = alpha;
    m_valid = true;
}

QColor GraphicsColor::toQColor() const
{
    if (!m_valid)
        return QColor();
    // Non-finite channels become 0 and the others are clamped to 0..1, so fromRgbF only gets
    // values in range.
    auto clamp = [](float x) { return std::isfinite(x) ? std::clamp(x, 0.0f, 1.0f) : 0.0f; };
    return QColor::fromRgbF(clamp(red()), clamp(green()), clamp(blue()), clamp(alpha()));
}

std::string GraphicsColor::ToHash() const
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", toByte(alpha()), toByte(red()), toByte(green()), toByte(blue()));
    return buf;
}

void GraphicsColor::SetHash(const std::string &text)
{
    if (text.empty() || text[0] != '#')
        return;
    const size_t n = text.size();
    if (n != 4 && n != 5 && n != 7 && n != 9)
        return;
    // "#F00" (n = 4) has width 1 and three channels, so red is 15 × 16 = 240 and alpha stays 255.
    // "#80FF0000" (n = 9) has width 2 and four channels.
    const int width = n >= 7 ? 2 : 1;
    const int channels = (n == 5 || n == 9) ? 4 : 3;
    int v[4] = {255, 0, 0, 0}; // alpha, red, green, blue
    for (int c = 0; c < channels; ++c) {
        const size_t at = 1 + size_t(c * width);
        const int value = width == 2 ? convert_hex_digit(text[at]) * 16 + convert_hex_digit(text[at + 1])
                                     : convert_hex_digit(text[at]) * 16;
        // With three channels each value goes one slot later, so v[0] keeps its alpha of 255.
        v[channels == 4 ? c : c + 1] = value;
    }
    set(v[1] / 255.0f, v[2] / 255.0f, v[3] / 255.0f, v[0] / 255.0f);
}
