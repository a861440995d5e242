// The output's one entry for the sweep: each edge goes here once both its
// ends are known, or when the sweep ends with it still open.
#ifndef THIESSEN_OUT_EP_H
#define THIESSEN_OUT_EP_H

#include "defs.h"

namespace tpe {

struct Output;

// Hands e to the run's edge writer (output.h).
void out_ep(Output& out, Edge* e);

}  // namespace tpe

#endif
