// The internal interface through which the library's own tools (the cells
// and GIS commands) take the diagram of one run on sites held in memory:
// every edge with its two sites and its two vertices, every vertex once, the
// hull-site list and the two windows. No text and no files: the run's steps
// are those of the entry point, with the edge writer replaced by one that
// records each edge instead of formatting it, so the edges recorded are the
// edges the output file would hold, in its order, from the same arithmetic.
#ifndef THIESSEN_DIAGRAM_H
#define THIESSEN_DIAGRAM_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "defs.h"

namespace tpe {

// One site as a site line gives it: its id and its position in single
// precision.
struct DiagramSiteIn {
    int32_t id;
    float x, y;
};

// What a run reads: the header and the site lines.
struct DiagramInput {
    const DiagramSiteIn* sites = nullptr;  // count sites, in file order
    size_t count = 0;
    // The header: boundary type 0 takes the working window from the sites,
    // widened by the buffer percentage header[0] (which also sets the run's
    // buffer factor to header[0] / 100 + 1); any other type takes the
    // working window header[0..3] = xmin, ymin, xmax, ymax.
    int32_t boundaryType = 0;
    float header[4] = {0, 0, 0, 0};
    // The buffer factor the run holds before it reads the header (the one
    // the last boundary-type-0 run of the process left, or the initial
    // one); it sizes the clip window of a run whose type is not 0.
    double heldBuffer = kInitialAreaBuffer;
    // Only which sites and vertices each edge joins: no edge details and
    // no hull-site list (Diagram::details and hullIds stay empty), for
    // tools that take the topology alone.
    bool topologyOnly = false;
};

// A distinct site: the first, in sweep order, of the sites at one position.
struct DiagramSite {
    int32_t id;
    float x, y;
    int32_t input;  // its index in DiagramInput::sites
};

constexpr int32_t kOpenEnd = -1;

// An edge of the diagram: a piece of the bisector of two distinct sites.
struct DiagramEdge {
    int32_t site[2];    // the two distinct sites (Diagram::sites); site[0]
                        // comes first in sweep order
    int32_t siteId[2];  // their ids, as the edge lines give them
    // The vertex at each end (Diagram::vertices), or kOpenEnd for an end
    // that goes to infinity.
    int32_t vertex[2];
    // The sweep's number of the edge. An edge open at both ends (between
    // sites on one line) reaches the output twice, as two records with one
    // number.
    int32_t number;
};

// The rest of what the output's writer knows of an edge: its line, the
// directions of its open ends and the segment it writes.
struct DiagramEdgeDetail {
    // For an open end, the direction in which the edge leaves for infinity
    // (not of unit length; zero for a known end). Going from end 0 to end 1
    // is the direction (y1 - y0, x0 - x1) of the sites site[0], site[1].
    double openDir[2][2];
    double a, b, c;  // the edge lies on the line a*x + b*y = c
    // Whether the run writes the edge: false when the clipping rejects it.
    bool written;
    // The written segment in the order of its edge lines, from seg[0] to
    // seg[1]; firstIsEnd1 when seg[0] is the end on the side of ends[1].
    double seg[2][2];
    bool firstIsEnd1;
};

enum class DiagramStatus {
    Ok,
    OutOfMemory,  // the run could not be made; nothing else is filled in
    BadInput,     // more sites than a run holds, or a coordinate that is not finite
};

// A run's diagram. Everything is owned here; nothing refers to the
// library's state.
struct Diagram {
    DiagramStatus status = DiagramStatus::Ok;
    // The buffer factor that sized the clip window (and that the run leaves
    // held for the next one).
    double bufferFactor = kInitialAreaBuffer;
    Window working{0, 0, 0, 0};              // the working window
    Window clip{0, 0, 0, 0};                 // the clip window
    std::vector<DiagramSite> sites;          // distinct sites, in sweep order
    std::vector<int32_t> siteOfInput;        // for each input site, its distinct site
    std::vector<Point> vertices;             // each vertex once, as the sweep computed it
    std::vector<DiagramEdge> edges;          // in the order of the output's edge groups
    std::vector<DiagramEdgeDetail> details;  // of edges[i], unless topologyOnly
    std::vector<int32_t> hullIds;            // the hull-site list, in its order, unless topologyOnly
};

// Makes one run on in and fills *out. Lets no exception out: memory
// exhaustion (or anything else that ends the run early) is status
// OutOfMemory. Runs on a Run of its own: runs on other threads may proceed at
// once, and it changes nothing that outlasts a run (the persistent buffer
// factor included).
DiagramStatus runDiagram(const DiagramInput& in, Diagram* out);

}  // namespace tpe

#endif
