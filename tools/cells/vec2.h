// A point of the plane in double precision.
#ifndef THIESSEN_TOOLS_VEC2_H
#define THIESSEN_TOOLS_VEC2_H

namespace cells {

struct Vec2 {
    double x, y;
};

}  // namespace cells

#endif
