// What an existing file holds, as far as the output checks need to know:
// whether it is a site file that a command must not overwrite.
#ifndef THIESSEN_TOOLS_GUARD_CONTENT_H
#define THIESSEN_TOOLS_GUARD_CONTENT_H

#include <string>

namespace fileguard {

// True when the file at path exists, is a regular file, its first line is a
// site-file header (a boundary type and the numbers that type needs) and no
// line of it is a run's output line (an edge line "ID<tab>X.XXXXXX<tab>Y.YYYYYY"
// or a hull line "ID"). The check errs towards true: it accepts somewhat more
// headers than the reader does, so a site file is never taken for something
// that may be overwritten.
bool readsAsSiteFile(const std::string& path);

}  // namespace fileguard

#endif
