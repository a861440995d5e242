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
// would have if the sites covered their bounding box evenly) is reported,
// and so are sites whose largest coordinate has a single-precision step
// larger than this share of their spacing.
constexpr double kMovedShare = 0.01;

// How many line numbers one warning lists before "...".
constexpr int kShown = 5;

struct LinePass;

// What the checks take from the site lines while the reader reads them:
// hand see and the object to readSiteFile as its hook and context.
class Lines {
  public:
    Lines();
    ~Lines();
    Lines(const Lines&) = delete;
    Lines& operator=(const Lines&) = delete;
    static void see(void* context, const tpe::SiteLineSeen& line);

  private:
    friend std::vector<std::string> check(const Lines&, const std::string&, const tpe::SiteFile&, double);
    LinePass* pass;
    bool outOfMemory = false;  // what was seen is incomplete
};

// Checks the site file that the reader has read into file, with lines seen
// while it read. Returns the warnings, each a full sentence naming the file
// (as name), the lines and what to do; also a sentence per dropped line
// kind with the exact reason. bufferFactor is the factor a run of boundary
// type 1 or 2 would clip with. Never throws: when memory runs out the
// checks that need it are left out and a warning says so.
std::vector<std::string> check(const Lines& lines, const std::string& name, const tpe::SiteFile& file,
                               double bufferFactor);

}  // namespace sitereport

#endif
