// The stream of distinct sites, in sweep order, that feeds the sweep.
#ifndef THIESSEN_STREAM_H
#define THIESSEN_STREAM_H

#include "defs.h"

namespace tpe {

// The next site of the sorted array that is not at the position of the one
// before it, or none when the array is used up; siteidx is the cursor.
Site* nextone();

}  // namespace tpe

#endif
