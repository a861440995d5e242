// The cells layer of thiessen cells.
#ifndef THIESSEN_TOOLS_GIS_CELLSLAYER_H
#define THIESSEN_TOOLS_GIS_CELLSLAYER_H

#include "gis/options.h"
#include "gis/pipeline.h"

namespace gis {

// Writes the cells of w (cut by the area with --clip) as the layer o.output,
// with the points' attributes, site_id, area and, with --clip, weight.
// Returns the exit status (0, or 1 with the message printed).
int writeCells(const Options& o, Work& w);

}  // namespace gis

#endif
