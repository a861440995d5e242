// The event priority's decision written out in full, for the tests that
// compare the sweep's eventPriority with it bit for bit: the top from the
// root and the division, every term of the unit, for every event.
#ifndef THIESSEN_TESTS_PRIORITY_REFERENCE_H
#define THIESSEN_TESTS_PRIORITY_REFERENCE_H

#include <cmath>

#include "defs.h"
#include "sweep/sweep.h"

namespace testref {

inline double priorityInFull(const tpe::Site* v, const tpe::Crossing& c, const tpe::Site* s) {
    double defined = static_cast<double>(v->pos.y) + static_cast<double>(tpe::dist(v, s));
    if (!std::isfinite(defined)) return defined;
    double sx = s->pos.x, sy = s->pos.y;
    double dx = c.x - sx, dy = c.y - sy;
    double r = std::sqrt(dx * dx + dy * dy);
    if (!(r > 0.0)) return defined;
    double top, slopeY;
    if (dy < 0.0) {
        double t = dx * dx / (r - dy);
        top = sy + t;
        slopeY = t / r;
    } else {
        top = c.y + r;
        slopeY = 1.0 + dy / r;
    }
    if (!std::isfinite(top)) return defined;
    double unit =
        std::ldexp(std::fabs(c.x) * (std::fabs(dx) / r) + std::fabs(c.y) * slopeY + std::fabs(top), -24);
    double off = std::fabs(defined - top);
    return off > tpe::kPriorityUnits * unit ? top : defined;
}

}  // namespace testref

#endif
