// Exact tests on rings of points: orientation, simplicity, containment.
#ifndef THIESSEN_TOOLS_RINGCHECK_H
#define THIESSEN_TOOLS_RINGCHECK_H

#include <vector>

#include "cells/vec2.h"

namespace cells {

// The sign of the turn o -> a -> b, computed exactly: 1 left, -1 right, 0
// on one line.
int orientation(Vec2 o, Vec2 a, Vec2 b);

// The determinant (a - o) x (b - o), rounded once from its exact value.
double orientationValue(Vec2 o, Vec2 a, Vec2 b);

// The side of the circle through a, b and c (counterclockwise) on which d
// lies, computed exactly: 1 inside, -1 outside, 0 on the circle.
int inCircle(Vec2 a, Vec2 b, Vec2 c, Vec2 d);

// Twice the signed area of a ring (its first point not repeated), positive
// when it runs counterclockwise.
double ringArea2(const std::vector<Vec2>& ring);

// Whether the ring (first point not repeated) is simple: at least three
// points, no two of its edges meeting except neighbours at their shared end,
// no edge doubling back on the one before.
bool ringIsSimple(const std::vector<Vec2>& ring);

// Whether p lies inside the counterclockwise ring or within tol of it.
bool ringCovers(const std::vector<Vec2>& ring, Vec2 p, double tol);

}  // namespace cells

#endif
