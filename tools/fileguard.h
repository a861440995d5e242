// File safety for the host's commands: checks an input or output path
// before anything is written (guard/paths.h), tells a site file from what
// may be overwritten (guard/content.h), writes an output under a temporary
// name beside it, renamed over the real name only when complete
// (guard/output.h), and removes temporary files and folders when a signal
// ends the process (guard/cleanup.h). Everything is in namespace fileguard.
#ifndef THIESSEN_TOOLS_FILEGUARD_H
#define THIESSEN_TOOLS_FILEGUARD_H

#include "guard/cleanup.h"
#include "guard/content.h"
#include "guard/output.h"
#include "guard/paths.h"
#include "guard/targets.h"

#endif
