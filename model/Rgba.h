#pragma once

// A colour as plain components, so that the model can name the colours of its
// kinds and categories without linking a GUI library. Views turn it into their
// own colour type.

namespace brackwyn {

// sRGB components and opacity, each 0...1.
struct Rgba {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    friend constexpr bool operator==(const Rgba&, const Rgba&) = default;
};

// The desktop's standard named colours that categories are drawn in. The
// views may map a name to the theme's own shade; `rgba` gives the default.
enum class NamedColor { indigo, gray, orange, teal, yellow, purple };

constexpr Rgba rgba(NamedColor color)
{
    switch (color) {
    case NamedColor::indigo: return {88 / 255.0, 86 / 255.0, 214 / 255.0, 1};
    case NamedColor::gray: return {142 / 255.0, 142 / 255.0, 147 / 255.0, 1};
    case NamedColor::orange: return {255 / 255.0, 149 / 255.0, 0, 1};
    case NamedColor::teal: return {48 / 255.0, 176 / 255.0, 199 / 255.0, 1};
    case NamedColor::yellow: return {255 / 255.0, 204 / 255.0, 0, 1};
    case NamedColor::purple: return {175 / 255.0, 82 / 255.0, 222 / 255.0, 1};
    }
    return {0.5, 0.5, 0.5, 1};
}

}  // namespace brackwyn
