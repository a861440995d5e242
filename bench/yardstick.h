// The yardstick: the run's reader and writer built on the plain runtime
// calls (fgets into a 300-byte buffer with sscanf, fprintf), to measure the
// library's own reader and writer against.
#ifndef THIESSEN_BENCH_YARDSTICK_H
#define THIESSEN_BENCH_YARDSTICK_H

#include <cstdint>

#include "defs.h"
#include "input/sites.h"
#include "output/output.h"

namespace yardstick {

// Reads the site file into the library's unsorted site array with fgets and
// sscanf, line by line; sets the boundary type and, for type 0, the buffer
// factor, and gives the header's four numbers. Lines that do not scan as
// id, x and y are skipped, as the library does. False when the file cannot
// be opened.
bool readSiteLines(tpe::SiteArray& in, const char* path, int32_t* type, float window[4], void* context);

// Opens the output file for the edge writer (mode "w"); false on failure.
bool openOutput(const char* path);
// The edge writer: the library's clipping, each line written with fprintf.
// Installed in place of clip_line through out_ep_writer.
void clipLine(tpe::Output& out, tpe::Edge* e);
// Closes the output file of the edge writer.
void closeOutput();
// Appends the hull-site list with fprintf("%i\n") (mode "a").
void writeHullIds(const tpe::Output& out, const char* path);
// Ends the output as the run's last step: closeOutput, then writeHullIds.
bool finish(tpe::Output& out, const char* path, void* context);

}  // namespace yardstick

#endif
