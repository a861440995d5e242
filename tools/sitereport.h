// What the host tells about a site file beyond what the reader dropped: the
// places where the format read something other than what the file's author
// probably meant, each with its line numbers and what to do.
#ifndef THIESSEN_TOOLS_SITEREPORT_H
#define THIESSEN_TOOLS_SITEREPORT_H

#include <string>
#include <vector>

#include "run/hostread.h"

namespace sitereport {

// A site whose single-precision position moved by more than this share of
// the typical spacing of the sites (the side of the square that each site
// would have if the sites covered their bounding box evenly) is reported.
constexpr double kMovedShare = 0.01;

// How many line numbers one warning lists before "...".
constexpr int kShown = 5;

// Checks the site file at path, which the reader has read into file, line
// by line with a bounded amount of memory per line. Returns the warnings,
// each a full sentence naming the file (as name), the lines and what to do;
// also a sentence per dropped line kind with the exact reason. Never
// throws: when memory runs out the checks that need it are left out and a
// warning says so.
std::vector<std::string> check(const char* path, const std::string& name, const tpe::SiteFile& file,
                               double bufferFactor);

}  // namespace sitereport

#endif
