// One run of the library on points from a GIS layer, through the diagram
// interface (no files), on the points moved to a local origin; the cells
// assembled from the run's diagram and moved back in double precision.
#ifndef THIESSEN_TOOLS_GIS_SITERUN_H
#define THIESSEN_TOOLS_GIS_SITERUN_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cells/assemble.h"
#include "cells/sitedata.h"
#include "cells/vec2.h"

namespace gis {

struct RunSite {
    int32_t id;
    double x, y;
};

struct RunInput {
    std::vector<RunSite> sites;
    // Either the window derived from the sites, widened by bufferPercent
    // (boundary type 0), or the given window (boundary type 1).
    bool givenWindow = false;
    double bufferPercent = 0;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // When set, the points are also written as a site file PREFIX.txt (in
    // their own coordinates, single precision) with the library's output
    // on it as PREFIX.out, for polygons and plot.
    std::string keepPrefix;
};

// The kept run's two files (RunInput::keepPrefix), written in a folder
// beside PREFIX and put under PREFIX.txt and PREFIX.out by commit(), both
// together or neither. The files they replace stay in that folder until
// finish(): a command that fails after commit() (its target could not be
// written, memory ran out) gets them back from undo() or the destructor, so
// that nothing it was asked to write is changed unless all of it is.
class KeptRun {
  public:
    KeptRun() = default;
    KeptRun(const KeptRun&) = delete;
    KeptRun& operator=(const KeptRun&) = delete;
    ~KeptRun();

    // Writes the site file and the library's run on it in the folder.
    bool prepare(const RunInput& in, std::string* error);
    // Renames both into place; false, both left as they were, when one
    // cannot be.
    bool commit(std::string* error);
    // Puts back what commit() replaced (removes what it added).
    void undo();
    // The command succeeded: what was replaced is removed with the folder.
    void finish();

  private:
    std::string folder_, kept_[2];  // PREFIX.txt, PREFIX.out
    bool existed_[2] = {false, false};  // an earlier file was there
    bool had_[2] = {false, false};      // and it was linked into the folder
    bool committed_ = false;
    int slot_ = -1;  // the folder's entry in the list removed on a signal
};

struct SiteRun {
    // The sites in the order of RunInput::sites (their positions as the run
    // held them, moved back by origin) and the clip window, in the points'
    // coordinates.
    cells::SiteData sites;
    cells::Assembly cells;  // rings in the points' coordinates
    // The local origin: the run's coordinates are the points' less origin,
    // rounded to single precision.
    cells::Vec2 origin{0, 0};
    // With RunInput::keepPrefix: the kept run, prepared, for the command to
    // commit with its target.
    std::shared_ptr<KeptRun> kept;
};

// False with *error set when the run cannot be made (out of memory, a
// coordinate beyond single precision), the kept run cannot be written, or
// the cells cannot be assembled.
bool runSites(const RunInput& in, SiteRun* run, std::string* error);

}  // namespace gis

#endif
