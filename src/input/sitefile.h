// The site file: reading it into a run's site array (input/sites.h), with
// the report for hosts. Includes the other parts of the input: the header
// and site-line scanners, the sort, the working window and the stream of
// distinct sites.
#ifndef THIESSEN_SITEFILE_H
#define THIESSEN_SITEFILE_H

#include <cstddef>
#include <cstdint>

#include "defs.h"
#include "input/header.h"
#include "input/siteline.h"
#include "input/sites.h"
#include "input/sort.h"
#include "input/stream.h"
#include "input/window.h"

namespace tpe {}  // namespace tpe

#endif
