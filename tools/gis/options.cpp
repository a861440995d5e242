// The command lines of thiessen cells and thiessen weights: usage, help and
// the options.
#include "gis/options.h"
#include "gis/optionwalk.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "cells/options.h"
#include "gis/gdalutil.h"

namespace gis {

namespace {

// Shown on stdout by --help, and on stderr when a value is missing, an option is unknown or the
// number of files is wrong. The options named here must match those the chain in parseOptions
// accepts for thiessen cells.
const char kCellsUsage[] =
    "usage: thiessen cells POINTS -o CELLS [--clip AREA] [--layer NAME] [--id FIELD] [--buffer PERCENT]\n"
    "                      [--area-layer NAME] [--oo NAME=VALUE]... [--crs SYSTEM] [--keep-run PREFIX]\n"
    "                      [--overwrite] [--planar] [--densify METRES]\n";
const char kWeightsUsage[] =
    "usage: thiessen weights POINTS AREA [-o TABLE.csv] [--area-field NAME] [--id FIELD] [--layer NAME]\n"
    "                        [--area-layer NAME] [--oo NAME=VALUE]... [--crs SYSTEM] [--keep-run PREFIX]\n"
    "                        [--overwrite] [--planar] [--densify METRES]\n";

// Several facts told here are decided by code and must change with it: the 10 metres of --densify
// is the default in Options, status 2 is what parseOptions returns for a usage error, and the rule
// for replacing an earlier output is the one otherContents applies in pipeline.cpp.
const char kCellsHelp[] =
    "Writes the Thiessen cell of every point of POINTS (any point layer GDAL reads;\n"
    "CSV with x/y, lon/lat, easting/northing or WKT columns) as a polygon layer\n"
    "CELLS in the format its name implies (.gpkg .shp .geojson .json .fgb .csv),\n"
    "with every attribute of the point, site_id (the id in the run: --id FIELD\n"
    "when it holds distinct integers, else the position, 1 for the first feature)\n"
    "and area. With --clip AREA each cell is cut by the union of AREA's polygons\n"
    "(transformed into the points' system) and gets its weight, its share of the\n"
    "total; cells outside AREA are left out. Without --clip the cells fill the\n"
    "run's window, widened by --buffer PERCENT as in a site file's header (0 by\n"
    "default). area is in the system's unit squared, in square metres on the\n"
    "ellipsoid for a geographic system. --layer and --area-layer choose a layer,\n"
    "--oo passes an open option to the driver reading POINTS, --keep-run writes\n"
    "the points as a site file PREFIX.txt and the library's output on it as\n"
    "PREFIX.out (for thiessen polygons and plot). --crs SYSTEM\n"
    "(EPSG:25832, a WKT or PROJ text, anything GDAL takes) gives the coordinate\n"
    "system of POINTS and AREA when a file has none (a CSV, a GeoJSON without\n"
    "WGS 84 coordinates). POINTS and AREA may be GDAL virtual paths\n"
    "(/vsizip/a.zip/p.shp, CSV:p.txt).\n"
    "No input, and no file that belongs to one (a shapefile's .dbf, .prj, ...),\n"
    "is ever written. An existing CELLS is replaced when it is an earlier output\n"
    "(one layer with a site_id field; for .gpkg, of the name CELLS gives);\n"
    "one with other contents, a file beside a new CELLS that its format would\n"
    "write (x.prj for x.csv) and the --keep-run files are replaced only with\n"
    "--overwrite (a GeoPackage then whole). Each is written under a temporary\n"
    "name and renamed when complete, a shapefile's files all together.\n"
    "Points in longitude and latitude (a geographic system) get cells on the\n"
    "sphere: the places nearer to the point by great-circle distance than to any\n"
    "other. Their edges are great-circle arcs, written as lines straight in\n"
    "longitude and latitude no farther than --densify METRES (10 by default)\n"
    "from the arc, and cells that cross the antimeridian are split there.\n"
    "Without --clip they fill the points' span about their centre, widened on\n"
    "every side by --buffer PERCENT of its larger side (10 by default). The\n"
    "network must lie within about 75 degrees of its centre. --planar makes\n"
    "the cells in degrees instead, as for a projected system.\n"
    "Exit status: 0 when CELLS was written; 1 when an input could not be read or\n"
    "CELLS not written (nothing is left under its name); 2 for a usage error; 3\n"
    "when CELLS was written but a cell had to be left out (its ring could not be\n"
    "made, as thiessen polygons tells).\n";
// The header line meant here is kWeightsHeader in pipeline.cpp; a table whose first line does not
// begin with it counts as other contents.
const char kWeightsHelp[] =
    "Writes the areal weights of the points of POINTS for each polygon feature of\n"
    "AREA as CSV (standard output without -o): one row per area feature and point\n"
    "whose cell covers part of it: area_feature (the --area-field value, else the\n"
    "feature id), site_id, area, weight. The weights of each area feature add up\n"
    "to 1. An existing TABLE is replaced when it is an earlier table of weights\n"
    "(its first line that header), any other file only with --overwrite. Options\n"
    "and exit statuses as for thiessen cells.\n";

}  // namespace

// Both commands share one chain of tests. An option that belongs to one of them is guarded by
// weights, so for the other command it falls through to the unknown options: "thiessen weights
// p.shp a.shp --clip b.shp" ends in walk.unknown() and returns 2.
int parseOptions(int argc, char** argv, bool weights, Options* o) {
    const char* usage = weights ? kWeightsUsage : kCellsUsage;
    OptionWalk walk(argc, argv, usage);
    while (walk.next()) {
        // Taking a value moves the walk forward but leaves this text alone, so a still names the
        // option when the argument is ended below.
        const std::string& a = walk.arg();
        // Arguments are judged in order, so help wins over what follows it but not over an earlier
        // mistake: for thiessen cells "--help --bad" returns 0 and "--bad --help" returns 2.
        if (a == "-h" || a == "--help") {
            std::fputs(usage, stdout);
            std::fputs(weights ? kWeightsHelp : kCellsHelp, stdout);
            return 0;
        }
        // False only when an option's value is missing; flags and file names leave it true.
        bool ok = true;
        // Stays -1 while the argument is undecided. openOption() and densify() also return -1 for
        // a good value, so those arguments go through done() below as well, which then finds
        // nothing to refuse.
        int st = -1;
        std::string v;  // the value of an option that is parsed here
        // A lone "-" is one character long and is therefore taken as a file. A file whose name
        // begins with '-' has to be given with a path, as in ./-p.csv.
        if (a == "-o")
            ok = walk.value(&o->output);
        else if (a == "--overwrite")
            o->overwrite = true;
        else if (a == "--crs")
            ok = walk.value(&o->crs);
        else if (a == "--clip" && !weights)
            ok = walk.value(&o->clip);
        else if (a == "--layer")
            ok = walk.value(&o->layer);
        else if (a == "--area-layer")
            ok = walk.value(&o->areaLayer);
        else if (a == "--id")
            ok = walk.value(&o->idField);
        else if (a == "--area-field" && weights)
            ok = walk.value(&o->areaField);
        else if (a == "--keep-run")
            ok = walk.value(&o->keepRun);
        else if (a == "--oo")
            st = walk.openOption(&o->openOptions);
        else if (a == "--buffer" && !weights) {
            ok = walk.value(&v);
            // A repeated --buffer is not parsed: the walk has already told both values, and done()
            // turns that into status 2 without a second message.
            if (ok && !walk.repeated() && !cells::parsePercent(v.c_str(), &o->buffer)) {
                say("--buffer takes a number, not '" + v + "'");
                return 2;
            }
            // Tells a given 0 from no --buffer at all, which matters on the sphere, where the
            // default is not 0.
            o->haveBuffer = true;
        } else if (a == "--planar")
            o->planar = true;
        else if (a == "--densify")
            st = walk.densify(&o->densify);
        else if (a.size() > 1 && a[0] == '-')
            return walk.unknown();
        else
            o->files.push_back(a);
        // Flags and files are ended here too. They are not recorded by value(), so a flag given
        // twice is accepted.
        if (st < 0)
            st = walk.done(ok, a == "-o" || a == "--clip" ? "a file name"
                               : a == "--keep-run"        ? "a prefix"
                                                          : nullptr);
        if (st >= 0) return st;
    }
    // thiessen weights needs POINTS and AREA and may go without -o; thiessen cells needs POINTS
    // alone, but -o as well.
    size_t want = weights ? 2 : 1;
    if (o->files.size() != want || (!weights && o->output.empty())) {
        std::fputs(usage, stderr);
        return 2;
    }
    return -1;
}

}  // namespace gis
