// The clip window's boundary, walked counterclockwise from its bottom-left
// corner; a point on it is known by its distance along that walk.
#ifndef THIESSEN_TOOLS_PERIMETER_H
#define THIESSEN_TOOLS_PERIMETER_H

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "cells/sitedata.h"
#include "cells/vec2.h"

namespace cells {

struct Perimeter {
    // Sides in walking order: 0 bottom, 1 right, 2 top, 3 left.
    Window w;
    double width, height, length;

    explicit Perimeter(const Window& win)
        : w(win), width(win.x1 - win.x0), height(win.y1 - win.y0), length(2 * (width + height)) {}

    // Position of corner k: 0 bottom-left, 1 bottom-right, 2 top-right, 3 top-left.
    double cornerAt(int k) const {
        const double at[4] = {0, width, width + height, 2 * width + height};
        return at[k];
    }

    Vec2 corner(int k) const {
        const Vec2 c[4] = {{w.x0, w.y0}, {w.x1, w.y0}, {w.x1, w.y1}, {w.x0, w.y1}};
        return c[k];
    }

    // The sides that p lies within tol of, as bits (bit k: side k).
    uint8_t sidesNear(Vec2 p, double tol) const {
        uint8_t s = 0;
        if (std::fabs(p.y - w.y0) <= tol) s |= 1;
        if (std::fabs(p.x - w.x1) <= tol) s |= 2;
        if (std::fabs(p.y - w.y1) <= tol) s |= 4;
        if (std::fabs(p.x - w.x0) <= tol) s |= 8;
        return s;
    }

    // p moved onto the sides in the mask (both coordinates at a corner), and
    // into the window.
    Vec2 snapToSides(Vec2 p, uint8_t sides) const {
        if (sides & 1) p.y = w.y0;
        if (sides & 4) p.y = w.y1;
        if (sides & 2) p.x = w.x1;
        if (sides & 8) p.x = w.x0;
        p.x = std::min(std::max(p.x, w.x0), w.x1);
        p.y = std::min(std::max(p.y, w.y0), w.y1);
        return p;
    }

    // Position of a point on the boundary, from the nearest side.
    double position(Vec2 p) const {
        double d[4] = {std::fabs(p.y - w.y0), std::fabs(p.x - w.x1), std::fabs(p.y - w.y1),
                       std::fabs(p.x - w.x0)};
        int side = static_cast<int>(std::min_element(d, d + 4) - d);
        double cx = std::min(std::max(p.x, w.x0), w.x1);
        double cy = std::min(std::max(p.y, w.y0), w.y1);
        double along[4] = {cx - w.x0, width + (cy - w.y0), width + height + (w.x1 - cx),
                           2 * width + height + (w.y1 - cy)};
        return along[side] >= length ? along[side] - length : along[side];
    }

    // Distance walked counterclockwise from position a to position b, in [0, length).
    double ahead(double a, double b) const {
        double d = b - a;
        if (d < 0) d += length;
        return d >= length ? d - length : d;
    }
};

}  // namespace cells

#endif
