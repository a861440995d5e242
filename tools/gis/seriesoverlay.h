// The area that a convex cell shares with a polygonal area feature, for the
// many cells of many gauge sets cut by the same few features.
//
// The feature's rings (exterior counterclockwise, holes clockwise) are cut
// once into a binary tree of boxes, each leaf holding the few ring pieces
// inside its box. Clipping a closed polyline by a half-plane keeps its
// winding number at every point of the half-plane (the new edges run along
// the line), so the pieces of a box, summed with their signs, have the
// winding number of the feature inside the box: 1 inside, 0 outside, the
// rings' own orientations taking care of holes and of several parts. A
// cell's share is then the sum over the boxes it meets: a box wholly
// inside the cell adds its area, a box outside adds nothing, and only the
// leaves on the cell's outline are clipped by it.
#ifndef THIESSEN_TOOLS_GIS_SERIESOVERLAY_H
#define THIESSEN_TOOLS_GIS_SERIESOVERLAY_H

#include <cstddef>
#include <memory>
#include <vector>

#include "cells/vec2.h"

namespace gis {

using cells::Vec2;

// Twice the signed area of a closed polyline (the first point not repeated).
double doubleArea(const std::vector<Vec2>& ring);

class AreaTree {
  public:
    // rings: exterior rings counterclockwise, holes clockwise (any polyline
    // whose winding number is 1 inside the feature and 0 outside).
    explicit AreaTree(const std::vector<std::vector<Vec2>>& rings);
    ~AreaTree();
    AreaTree(const AreaTree&) = delete;
    AreaTree& operator=(const AreaTree&) = delete;

    double area() const;
    double x0() const { return x0_; }
    double y0() const { return y0_; }
    double x1() const { return x1_; }
    double y1() const { return y1_; }

    // The area of the part of the feature inside cell, a convex ring
    // counterclockwise (first point not repeated).
    double cut(const std::vector<Vec2>& cell) const;

    struct Node;  // a box of the tree

  private:
    std::unique_ptr<Node> root_;
    double x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;
};

}  // namespace gis

#endif
