// The Voronoi diagram of single-precision sites, computed exactly, and a
// check of a run's output against it. Independent of the library: the
// diagram is the dual of the Delaunay triangulation, built with exact
// orientation and in-circle predicates (a floating-point filter, then
// integer arithmetic on the sites' float32 values), so every neighbour
// relation is the true one; only the positions of the vertices are rounded
// (to double) for the comparison of edge ends.
#ifndef THIESSEN_EXACT_VORONOI_H
#define THIESSEN_EXACT_VORONOI_H

#include <string>
#include <vector>

namespace exactvd {

struct InputSite {
    int id;
    float x, y;
};

// A rectangle xmin..xmax by ymin..ymax.
struct Box {
    double xmin, ymin, xmax, ymax;
};

// A site file in the plain format "TYPE A B C D" then "ID X Y" lines
// (decimal ids, numbers read with strtof): the distinct sites (the first
// line of each position kept, in file order) and the clip window of a run
// in a fresh process (the buffer factor of boundary type 1 is then 2).
struct SiteSet {
    std::vector<InputSite> sites;
    Box clip;
};
bool parseSiteText(const std::string& text, SiteSet* out, std::string* error);

// The differences between an output and the exact diagram: false edges
// (pairs that are not neighbours), lost edges (a neighbour pair whose edge
// reaches the clip window by more than tol and is missing), misplaced edges
// (ends more than tol from the exact clipped edge), edges written twice (or,
// where all sites lie on one line and every edge is a whole line, written
// other than twice) and a wrong hull list. An edge between two sites of one
// set of cocircular sites is a tie: it may be written or not when it is
// shorter than tol.
struct Report {
    std::vector<std::string> errors;  // at most a few of each kind
    int falseEdges = 0, lostEdges = 0, misplacedEdges = 0, repeatedEdges = 0;
    bool hullWrong = false;
    size_t neighbourPairs = 0;  // Delaunay edges
    size_t visibleEdges = 0;    // of those, edges that reach the clip window
    bool right() const { return errors.empty(); }
};

// tol <= 0 takes the default: 2.5e-7 of the clip window's largest
// coordinate (a few single-precision steps) plus 2e-6 (the six printed
// decimals).
Report check(const SiteSet& set, const std::string& output, double tol = 0);

}  // namespace exactvd

#endif
