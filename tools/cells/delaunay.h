// The exact Voronoi diagram of a set of points: their Delaunay
// triangulation decided by exact predicates, its dual taken as a diagram
// whose cells topology.h assembles.
#ifndef THIESSEN_TOOLS_CELLS_DELAUNAY_H
#define THIESSEN_TOOLS_CELLS_DELAUNAY_H

#include <cstdint>
#include <vector>

#include "cells/topology.h"
#include "cells/vec2.h"

namespace cells {

// The Voronoi diagram of the distinct points pts, each known by the site
// number in numbers (same length). Every predicate (the side of a line, the
// side of a circle) is decided exactly on the given double coordinates, so
// the topology is that of the exact diagram: sites on one circle share one
// vertex. The vertices are the circumcentres in double precision; an edge
// whose ends come out of that rounding shorter than nothing (their order
// reversed) is contracted to one vertex, for both its cells.
PlaneDiagram exactVoronoi(const std::vector<Vec2>& pts, const std::vector<int32_t>& numbers);

}  // namespace cells

#endif
