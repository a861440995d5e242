// What an existing file holds, as far as the output checks need to know:
// whether it is a site file that a command must not overwrite.
#ifndef THIESSEN_TOOLS_GUARD_CONTENT_H
#define THIESSEN_TOOLS_GUARD_CONTENT_H

#include <string>

namespace fileguard {

// True when the file at path exists, is a regular file, its first line is a
// header that the site-file reader takes (its own scanner decides) and no
// line of it is a run's output line as the run writes it (an edge line
// "ID<tab>X.XXXXXX<tab>Y.YYYYYY" or a hull line "ID", the output's own
// grammar in cells/runoutput.h decides).
bool readsAsSiteFile(const std::string& path);

}  // namespace fileguard

#endif
