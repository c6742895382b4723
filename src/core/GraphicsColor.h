#pragma once
// GraphicsColor: an RGBA colour, four floats from 0 to 1, invalid (no
// colour) until set. The floats are kept exactly as saved files hold them,
// so reading and writing a file never changes its colour bytes.
// Its text form in the settings file is "#AARRGGBB" (ToHash / SetHash).
// A value type.
#include <QColor>

#include <string>

class GraphicsColor
{
public:
    GraphicsColor() = default;
    GraphicsColor(float red, float green, float blue, float alpha = 1.0f);
    explicit GraphicsColor(const QColor &color);

    bool isValid() const { return m_valid; }
    float red() const { return m_rgba[0]; }
    float green() const { return m_rgba[1]; }
    float blue() const { return m_rgba[2]; }
    float alpha() const { return m_rgba[3]; }
    void set(float red, float green, float blue, float alpha);
    QColor toQColor() const;

    // "#%02X%02X%02X%02X": alpha, red, green, blue.
    std::string ToHash() const;
    // "#RGB", "#ARGB", "#RRGGBB" or "#AARRGGBB" (a one-digit channel d is
    // d × 16; alpha 255 when not given); any other length changes nothing.
    void SetHash(const std::string &text);

    bool operator==(const GraphicsColor &other) const = default;

private:
    float m_rgba[4] = {0, 0, 0, 1};
    bool m_valid = false;
};
