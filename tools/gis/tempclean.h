// Temporary folders of the GIS commands (the run's site file and output, an
// output layer before it is moved to its name) removed with everything in
// them when the process is ended by SIGINT, SIGTERM, SIGHUP or SIGPIPE, so
// that an interrupted command leaves nothing behind. The removal in the
// signal handler uses only async-signal-safe calls; afterwards the signal
// goes on to the handler that was in place before (the default one ends the
// process).
#ifndef THIESSEN_TOOLS_GIS_TEMPCLEAN_H
#define THIESSEN_TOOLS_GIS_TEMPCLEAN_H

#include <string>

namespace gis {

// Removes folder (and the files in it) if a signal arrives before
// releaseFolder; returns a slot, or -1 when none is free or the path is too
// long (the folder is then only removed by the command itself).
int holdFolder(const std::string& folder);

// The folder is no longer removed on a signal.
void releaseFolder(int slot);

}  // namespace gis

#endif
