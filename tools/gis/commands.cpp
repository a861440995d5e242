// thiessen cells and thiessen weights: the options, the shared work
// (gis/pipeline.h), then the cells layer or the table of weights.
#include "gis/cellslayer.h"
#include "gis/gis.h"
#include "gis/options.h"
#include "gis/pipeline.h"
#include "gis/weights.h"

namespace gis {

int cellsMain(int argc, char** argv) {
    prog = "thiessen cells";
    Options o;
    int st = parseOptions(argc, argv, false, &o);
    if (st >= 0) return st;
    if (!outputUsable(o, true)) return 1;
    startGdal();
    int status;
    {
        Work w;
        bool incomplete = false;
        status = compute(o, o.clip, &w, &incomplete) ? writeCells(o, w) : 1;
        if (status == 0 && incomplete) status = 3;
    }
    stopGdal();
    return status;
}

int weightsMain(int argc, char** argv) {
    prog = "thiessen weights";
    Options o;
    int st = parseOptions(argc, argv, true, &o);
    if (st >= 0) return st;
    if (!outputUsable(o, false)) return 1;
    startGdal();
    int status;
    {
        Work w;
        bool incomplete = false;
        status = compute(o, o.files[1], &w, &incomplete) ? writeWeights(o, w) : 1;
        if (status == 0 && incomplete) status = 3;
    }
    stopGdal();
    return status;
}

}  // namespace gis
