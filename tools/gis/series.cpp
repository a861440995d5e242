// thiessen series: the command line, the gauges and the area, the stream of
// time steps, the outputs.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fileguard.h"
#include "guard/system.h"
#include "cells/polyformat.h"
#include "gis/area.h"
#include "gis/points.h"
#include "gis/optionwalk.h"
#include "gis/series.h"
#include "gis/seriesinput.h"
#include "gis/seriesplot.h"
#include "gis/seriesweights.h"

namespace gis {

namespace {

// Printed to standard output by --help and to standard error when the number of files is wrong,
// and handed to OptionWalk as well. An option added to parseOptions has to be added here by hand.
const char kUsage[] =
    "usage: thiessen series GAUGES AREA SERIES.csv [-o MEANS.csv] [--id FIELD] [--area-field NAME]\n"
    "                       [--layer NAME] [--area-layer NAME] [--missing TEXT]... [--wide]\n"
    "                       [--weights-out FILE.csv] [--svg FILE.svg] [--time-column NAME]\n"
    "                       [--gauge-column NAME] [--value-column NAME] [--oo NAME=VALUE]...\n"
    "                       [--crs SYSTEM] [--overwrite] [--planar] [--densify METRES]\n";

// The column names, the 10 metres of --densify and the exit statuses are repeated here as plain
// text, so a change to the header constants, to Options or to the return values of run has to be
// made here too.
const char kHelp[] =
    "For every time step of SERIES.csv and every polygon feature of AREA, the\n"
    "mean of the gauges' values weighted by their Thiessen weights, taking only\n"
    "the gauges with a value at that step: the cells of those gauges, cut by\n"
    "the feature, each cell's share of the feature's area. GAUGES is a point\n"
    "layer (as for thiessen cells); --id FIELD names the field whose values name\n"
    "the gauges in SERIES (without it, the feature ids do).\n"
    "SERIES is CSV in one of two layouts, told apart by the header:\n"
    "  wide: the time, then one column per gauge, one row per time step;\n"
    "  long: the columns time (or date), gauge (or station, id) and value, or\n"
    "        those named by --time-column, --gauge-column, --value-column; a\n"
    "        gauge at most once per step. The rows of a step may lie anywhere\n"
    "        in a file (one sorted by gauge is read again for each batch of\n"
    "        steps); read from a pipe, they come together.\n"
    "A value is missing when the field is empty, NA or NaN, equals a --missing\n"
    "TEXT (such as -9999; numerically too), or (long layout) has no row.\n"
    "Output (standard output without -o), one row per area feature and step:\n"
    "  area_feature,time,mean,gauges\n"
    "gauges being how many gauges had a value; a step without any has an empty\n"
    "mean. --wide writes one row per step instead: time,gauges, then a column\n"
    "per area feature. --weights-out FILE.csv writes the weights of every\n"
    "distinct gauge set once, set,area_feature,site_id,weight, and beside it\n"
    "FILE-steps.csv, time,set,gauges: which set each step used. --svg draws the\n"
    "means over time and the number of gauges. --crs SYSTEM gives the gauges'\n"
    "coordinate system where GAUGES has none (or in place of its own). An\n"
    "existing output that is not an earlier output of this command is replaced\n"
    "only with --overwrite.\n"
    "Gauges in longitude and latitude get cells on the sphere (as for thiessen\n"
    "cells: great-circle distance, arcs within --densify METRES of their lines,\n"
    "10 by default); --planar makes them in degrees instead.\n"
    "Exit status: 0 when the outputs were written; 1 when an input could not be\n"
    "read (with the file and line) or an output not written (nothing is left\n"
    "under its name); 2 for a usage error; 3 when the outputs were written but a\n"
    "cell of some gauge set could not be made (its share is left out).\n";

// Filled by parseOptions and only read afterwards. An empty string means that the option was not
// given.
struct Options {
    // In the order GAUGES, AREA, SERIES; exactly three once parseOptions has returned -1, which is
    // why the rest of the code indexes them without a check.
    std::vector<std::string> files;
    std::string output, layer, areaLayer, idField, areaField, weightsOut, svg;
    std::string timeColumn, gaugeColumn, valueColumn, crs;
    std::vector<std::string> missing, openOptions;
    bool wide = false, overwrite = false;
    bool planar = false;
    // Metres; used only when the cells are made on the sphere.
    double densify = 10;
};

// Returns -1 when the run is to go on, otherwise the exit status to end with: 0 after --help, 2
// for a wrong number of files, or whatever the walker gives for an option it refuses.
int parseOptions(int argc, char** argv, Options* o) {
    OptionWalk walk(argc, argv, kUsage);
    while (walk.next()) {
        const std::string& a = walk.arg();
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        }
        bool ok = true;
        // Two ways to report on an option: the branches that call densify or openOption set a
        // status themselves, the others leave -1 here and only say through ok whether a value was
        // there.
        int st = -1;
        std::string v;
        if (a == "-o")
            ok = walk.value(&o->output);
        else if (a == "--layer")
            ok = walk.value(&o->layer);
        else if (a == "--area-layer")
            ok = walk.value(&o->areaLayer);
        else if (a == "--id")
            ok = walk.value(&o->idField);
        else if (a == "--area-field")
            ok = walk.value(&o->areaField);
        else if (a == "--weights-out")
            ok = walk.value(&o->weightsOut);
        else if (a == "--svg")
            ok = walk.value(&o->svg);
        else if (a == "--time-column")
            ok = walk.value(&o->timeColumn);
        else if (a == "--gauge-column")
            ok = walk.value(&o->gaugeColumn);
        else if (a == "--value-column")
            ok = walk.value(&o->valueColumn);
        else if (a == "--crs")
            ok = walk.value(&o->crs);
        else if (a == "--wide")
            o->wide = true;
        else if (a == "--overwrite")
            o->overwrite = true;
        else if (a == "--planar")
            o->planar = true;
        else if (a == "--densify")
            st = walk.densify(&o->densify);
        else if (a == "--missing") {
            // Kept only when a value was found, so that a --missing without one adds no empty text
            // to the list.
            ok = walk.anyValue(&v);
            if (ok) o->missing.push_back(v);
        } else if (a == "--oo")
            st = walk.openOption(&o->openOptions);
        else if (a.size() > 1 && a[0] == '-')
            return walk.unknown();
        else
            o->files.push_back(a);
        // Without a status so far, done turns ok into one; the three options that name an output
        // also pass what kind of value they wanted.
        if (st < 0) {
            bool file = a == "-o" || a == "--weights-out" || a == "--svg";
            st = walk.done(ok, file ? "a file name" : nullptr);
        }
        // The first option with a status ends the walk, and the arguments after it are not looked
        // at.
        if (st >= 0) return st;
    }
    // Checked after the walk because files and options may be mixed in any order. A lone "-"
    // counts as a file here, since only longer arguments that begin with a dash are taken for
    // options.
    if (o->files.size() != 3) {
        say(o->files.size() < 3 ? "GAUGES, AREA and SERIES are needed" : "more than three files given");
        std::fputs(kUsage, stderr);
        return 2;
    }
    return -1;
}

// The table of steps beside the weights table: FILE.csv gives FILE-steps.csv.
std::string stepsPath(const std::string& weightsOut) {
    std::string base = weightsOut;
    size_t slash = base.find_last_of('/');
    size_t dot = base.find_last_of('.');
    // A dot counts as the start of an extension only behind the last slash. In "out/v1.2/weights"
    // the dot is at 6 and the slash at 8, so nothing is cut and the result is
    // "out/v1.2/weights-steps.csv".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base = base.substr(0, dot);
    return base + "-steps.csv";
}

// These headers serve twice: run writes them as the first line of the outputs, and earlierOutput
// knows an old output by them. Once a text is changed here, files written with the former one are
// replaced only with --overwrite.
const char kMeansHeader[] = "area_feature,time,mean,gauges";
// Only the beginning of the line: run appends one column per area feature, so just this part can
// be compared.
const char kWideHeader[] = "time,gauges";
const char kWeightsHeader[] = "set,area_feature,site_id,weight";
const char kStepsHeader[] = "time,set,gauges";

// Whether an existing file is an earlier output of the command: its first
// bytes start with one of the texts given. True when there is no file.
bool earlierOutput(const std::string& path, const std::vector<const char*>& starts) {
    std::string file = fileguard::resolvedPath(path);
    struct stat st;
    // Only a regular file is compared. A path that does not resolve or does not exist, a device or
    // a pipe counts as no obstacle here.
    if (file.empty() || stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
    FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr) return true;
    char head[256] = "";
    // Reads at most 255 bytes, more than the longest header needs. An empty file gives an empty
    // text, which matches no start, so it too is replaced only with --overwrite.
    size_t n = std::fread(head, 1, sizeof head - 1, f);
    std::fclose(f);
    std::string text(head, n);
    for (const char* s : starts)
        if (text.compare(0, std::strlen(s), s) == 0) return true;
    return false;
}

// Every output may be written: not an input nor a file of one, not another
// output, not an existing file of other contents without --overwrite.
bool outputsUsable(const Options& o) {
    fileguard::WritePlan plan(o.overwrite);
    // The inputs are entered before the first target, because each target is to be compared with
    // them.
    plan.input(o.files[0], "GAUGES file");
    plan.input(o.files[1], "AREA file");
    plan.input(o.files[2], "SERIES file");
    // An output's path with the texts by which an earlier version of it is known. The means have
    // two, so that a run with --wide may replace a long table of the same name and the other way
    // round.
    struct Target {
        std::string path;
        std::vector<const char*> starts;
    };
    std::vector<Target> targets;
    if (!o.output.empty()) targets.push_back({o.output, {kMeansHeader, kWideHeader}});
    if (!o.weightsOut.empty()) {
        // The steps table is named by the weights table; both are targets.
        targets.push_back({o.weightsOut, {kWeightsHeader}});
        targets.push_back({stepsPath(o.weightsOut), {kStepsHeader}});
    }
    if (!o.svg.empty()) targets.push_back({o.svg, {"<svg"}});
    // The first objection ends the check. Nothing has been opened for writing at this point, as
    // the sinks are begun only in run.
    for (const Target& t : targets) {
        std::string why = plan.target(t.path);
        // The contents are looked at only when the plan has no objection and --overwrite was not
        // given.
        if (why.empty() && !o.overwrite && !earlierOutput(t.path, t.starts))
            why = "the output " + t.path +
                  " exists and is not an earlier output of thiessen series; it is replaced only with "
                  "--overwrite";
        if (!why.empty()) {
            say(why + "; nothing was written");
            return false;
        }
    }
    return true;
}

// A CSV field, quoted when it holds a separator, a quote or a line end.
std::string csvField(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    // Quotes inside are doubled: North, "upper" becomes "North, ""upper""".
    std::string q = "\"";
    for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// An output file through its temporary name, or standard output.
struct Sink {
    fileguard::Output guard;
    // Null until begin has succeeded; run tests it on the weights sink to tell whether
    // --weights-out was given.
    FILE* f = nullptr;
    std::string name;
    bool begin(const std::string& path, std::string* error) {
        name = path;
        if (path.empty()) {
            f = stdout;
            name = "standard output";
            return true;
        }
        if (!guard.begin(path, error)) return false;
        f = guard.open("wb", error);
        return f != nullptr;
    }
    // Writes out what is buffered and tells whether every write succeeded,
    // naming the cause when one failed; a failed file is removed.
    bool finish(std::string* error) {
        // Cleared so that the message names a cause only if the flush below sets one. When an
        // earlier write failed, just the stream's error flag is left, and an old errno would blame
        // the wrong thing.
        errno = 0;
        if (f == stdout) {
            if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
                *error = std::string("writing to standard output failed") +
                         (errno != 0 ? ": " + fileguard::sys::reason(errno) : "");
                return false;
            }
            return true;
        }
        // The error flag stays set after a failed write, so this one test covers all the unchecked
        // fprintf and fwrite calls made before it.
        if (f != nullptr && (std::fflush(f) != 0 || std::ferror(f) != 0)) {
            // The cause, found again by writing to the temporary file (a full
            // disk, a file-size limit).
            std::string why = guard.temporary() ? fileguard::writeFailureReason(guard.path()) : "";
            *error = "cannot write " + name + (why.empty() ? "" : ": " + why);
            // Comes after the search for the cause, which needs the temporary file's path.
            guard.abandon();
            return false;
        }
        return true;
    }
    // Puts the finished file under its name.
    bool commit(std::string* error) { return f == stdout || guard.commit(error); }
};

double since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

std::string plural(long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A list of names for a message: the first few, then how many more.
std::string nameList(const std::vector<std::string>& names) {
    std::string s;
    // With 23 names, the first 20 are listed, followed by " and 3 more".
    size_t shown = std::min<size_t>(names.size(), 20);
    for (size_t i = 0; i < shown; ++i) s += (i ? ", " : "") + names[i];
    if (names.size() > shown) s += " and " + std::to_string(names.size() - shown) + " more";
    return s;
}

// Both layers live as long as run does and own what it borrows from them: the gauges' reference
// system, the area features and the pointer in SphereInput.
struct Inputs {
    PointLayer points;
    AreaLayer area;
};

// Reads the gauges and then the area, gives each usable gauge an index, fixes the window, opens
// the series, begins the outputs and handles one time step after another; the outputs get their
// names only at the end. Returns 1 for any failure, 3 when the outputs are complete but some gauge
// set had a faulty cell, else 0.
int run(const Options& o) {
    auto start = std::chrono::steady_clock::now();
    std::string error;
    Inputs w;
    // Owns the --crs system for the whole run; both layer readers get only the raw pointer, which
    // is null without --crs.
    Srs crs;
    if (!o.crs.empty() && !(crs = parseSrs(o.crs, &error))) {
        say(error);
        return 1;
    }
    // Filled by position, so the order must follow the members of PointOptions. The layer and the
    // id field are both strings, and the compiler would not notice if they were swapped.
    PointOptions po{o.files[0], o.layer, o.idField, o.openOptions, crs.get()};
    if (!readPoints(po, &w.points, &error)) {
        say(error);
        return 1;
    }
    PointLayer& pl = w.points;
    OGRSpatialReferenceH srs = pl.srs.get();
    // Without a reference system, or with a projected one, the cells are planar; with a geographic
    // one they are on the sphere unless --planar was given.
    bool spherical = srs != nullptr && OSRIsGeographic(srs) && !o.planar;
    if (srs != nullptr && OSRIsGeographic(srs) && o.planar)
        say("warning: " + pl.path + " is in the geographic system " + srsName(srs) +
            ": with --planar the cells are nearest regions in degrees of longitude and latitude, not in "
            "distance on the ground (without it they are cells on the sphere); areas are measured on the "
            "ellipsoid");
    reportUnusable(pl);
    // The area is read second because its reader is given the gauges' system.
    AreaOptions ao{o.files[1], o.areaLayer, o.areaField, false, crs.get()};
    if (!readArea(ao, srs, &w.area, &error)) {
        say(error);
        return 1;
    }

    // The gauges the runs can use, and their names in the series.
    std::vector<Gauge> gauges;
    // Runs parallel to gauges. A gauge's index in the two is its number everywhere below: in
    // byName, in what lookup returns, in the bits of a set, and in value and hadValue.
    std::vector<std::string> names;
    std::unordered_map<std::string, int> byName;
    // Features left out for their position, by name, so that reportUnknown can say why their
    // values are not used instead of calling the name unknown.
    std::unordered_map<std::string, std::string> unusableByName;
    // Inverted infinite bounds, so that the first gauge sets all four.
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const PointFeature& p : pl.points) {
        std::string name = pl.idIndex >= 0 ? std::string(OGR_F_GetFieldAsString(p.feature.get(), pl.idIndex))
                                           : std::to_string(p.fid);
        // Such a feature is left out of gauges even if its position is good: no value could ever
        // reach it.
        if (pl.idIndex >= 0 && !OGR_F_IsFieldSetAndNotNull(p.feature.get(), pl.idIndex)) {
            say("note: " + pl.path + ": " + pointName(pl, p) + " has no " + o.idField +
                "; the series cannot name it");
            continue;
        }
        // Tested before the search for duplicates, so an unusable feature does not clash with a
        // usable one of the same name.
        if (p.fault != PointFault::None) {
            unusableByName.emplace(name, pointName(pl, p));
            continue;
        }
        // Ends the run rather than keeping one of the two, since a value in the series could
        // belong to either.
        auto dup = byName.find(name);
        if (dup != byName.end()) {
            say(pl.path + ": " + pointName(pl, p) + " and an earlier feature are both called '" + name +
                "'; the series could not tell them apart" +
                (o.idField.empty() ? "" : " (choose another --id field)"));
            return 1;
        }
        byName.emplace(name, static_cast<int>(gauges.size()));
        names.push_back(name);
        gauges.push_back(Gauge{p.siteId, p.x, p.y});
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    if (gauges.empty()) {
        say(pl.path + ": no gauge has a usable position");
        return 1;
    }
    for (const AreaFeature& a : w.area.features) {
        OGREnvelope e;
        OGR_G_GetEnvelope(a.geom.get(), &e);
        x0 = std::min(x0, e.MinX), y0 = std::min(y0, e.MinY), x1 = std::max(x1, e.MaxX),
        y1 = std::max(y1, e.MaxY);
    }
    // The window covers the gauges and the whole area, with room to spare,
    // so that the cells of every gauge set cover the area.
    double m = std::max(x1 - x0, y1 - y0) / 10;
    // For extents of x 100 to 300 and y 0 to 50, the margin is 200 / 10 = 20 and the window
    // becomes 80 to 320 by -20 to 70. A single point has no extent, and 1 stands in so that the
    // window is never empty.
    if (!(m > 0)) m = 1;
    x0 -= m, y0 -= m, x1 += m, y1 += m;
    // Tested as float because the positions are later held in single precision: 1e39 is finite as
    // a double, but above the largest float, about 3.4e38.
    if (!std::isfinite(static_cast<float>(x0)) || !std::isfinite(static_cast<float>(y0)) ||
        !std::isfinite(static_cast<float>(x1)) || !std::isfinite(static_cast<float>(y1))) {
        say("the gauges and " + o.files[1] + " together span more than single precision holds");
        return 1;
    }
    // Planar coordinates go to the run less a point near the window's
    // centre, so that single precision holds them to a fraction of a
    // millimetre rather than to half a metre at a UTM northing.
    Measure measure(srs);
    double ox = 0, oy = 0;
    // For a window from x 400000 to 600000, ox is 500000, and a gauge at 500123.4 becomes 123.4.
    // With geodesic measuring both offsets stay 0, and the degrees are used as they are.
    if (!measure.geodesic()) ox = std::round((x0 + x1) / 2), oy = std::round((y0 + y1) / 2);
    // The window and, below, the gauges are shifted alike. The area features keep their own
    // coordinates, which is why WeightSets is given ox and oy too.
    x0 -= ox, x1 -= ox, y0 -= oy, y1 -= oy;
    std::map<std::pair<float, float>, int> byPosition;
    for (size_t g = 0; g < gauges.size(); ++g) {
        gauges[g].x -= ox, gauges[g].y -= oy;
        // Compared after the shift and as floats, because positions that differ as doubles may
        // fall together: 123.4000001 and 123.4000002 are one float. When the place is taken,
        // emplace changes nothing and pos.first points to the earlier gauge.
        auto pos = byPosition.emplace(
            std::make_pair(static_cast<float>(gauges[g].x), static_cast<float>(gauges[g].y)),
            static_cast<int>(g));
        if (!pos.second && !spherical)
            say("note: " + pl.path + ": gauge '" + names[g] + "' has the position of gauge '" +
                names[pos.first->second] + "' (in single precision): when both have a value, the cell is '" +
                names[pos.first->second] + "''s");
    }

    // Names in the series: the --id text, or an integer written otherwise
    // ("07" for 7).
    auto lookup = [&](const std::string& name) -> int {
        // The text as written has precedence, so gauges named "07" and "7" stay apart. The second
        // try works one way only: "07" in the series finds gauge "7", but "7" does not find a
        // gauge named "07".
        auto it = byName.find(name);
        if (it != byName.end()) return it->second;
        char* end = nullptr;
        long long v = std::strtoll(name.c_str(), &end, 10);
        // The whole text must be a number: an empty one leaves end at the start, and "7a" stops at
        // the a; both are refused.
        if (end != name.c_str() && *end == '\0') {
            it = byName.find(std::to_string(v));
            if (it != byName.end()) return it->second;
        }
        return -1;
    };
    SeriesOptions so{o.files[2], o.timeColumn, o.gaugeColumn, o.valueColumn, o.missing};
    SeriesReader series;
    if (!series.open(so, lookup, &error)) {
        say(error);
        return 1;
    }
    // Called after opening and again after each step, because in the long layout a name may first
    // turn up in a later row. Names of unusable features get a note each, the others share one
    // warning.
    auto reportUnknown = [&]() {
        std::vector<std::string> unknown = series.takeUnknown();
        std::vector<std::string> plain;
        for (const std::string& u : unknown) {
            auto bad = unusableByName.find(u);
            if (bad != unusableByName.end())
                say("note: " + o.files[2] + ": gauge '" + u + "' is " + bad->second + " of " + pl.path +
                    ", which has no usable position; its values are not used");
            else
                plain.push_back(u);
        }
        if (!plain.empty())
            say("warning: " + o.files[2] + ": " + plural(plain.size(), "gauge", "gauges") + " not in " +
                pl.path + (o.idField.empty() ? " (by feature id)" : " (by " + o.idField + ")") +
                ", their values are not used: " + nameList(plain));
    };
    reportUnknown();

    // Begun only after the gauges, the area and the series have been opened, so that a failure
    // there ends the run before any output is started.
    Sink out, weightsOut, stepsOut;
    if (!out.begin(o.output, &error) ||
        (!o.weightsOut.empty() &&
         (!weightsOut.begin(o.weightsOut, &error) || !stepsOut.begin(stepsPath(o.weightsOut), &error)))) {
        say(error);
        return 1;
    }
    const std::vector<AreaFeature>& features = w.area.features;
    size_t nf = features.size();
    if (o.wide) {
        std::fputs(kWideHeader, out.f);
        for (const AreaFeature& a : features) std::fprintf(out.f, ",%s", csvField(a.name).c_str());
        std::fputc('\n', out.f);
    } else {
        std::fprintf(out.f, "%s\n", kMeansHeader);
    }
    if (weightsOut.f != nullptr) {
        std::fprintf(weightsOut.f, "%s\n", kWeightsHeader);
        std::fprintf(stepsOut.f, "%s\n", kStepsHeader);
    }
    // Quoted once, as these texts are repeated in the rows of every step and every gauge set. The
    // plot gets the plain names.
    std::vector<std::string> featureText;
    for (const AreaFeature& a : features) featureText.push_back(csvField(a.name));
    std::unique_ptr<SeriesPlot> plot;
    if (!o.svg.empty()) {
        std::vector<std::string> fnames;
        for (const AreaFeature& a : features) fnames.push_back(a.name);
        plot.reset(new SeriesPlot(fnames));
    }

    // Takes the window and the gauges after the shift, so it has to be made below the code that
    // moves them.
    WeightSets sets(gauges, w.area, measure, x0, y0, x1, y1, ox, oy);
    if (spherical) {
        // One window for every gauge set, about the centre of all gauges.
        SphereInput base;
        SphereWindow window;
        if (!sphereOf(srs, o.densify, &base, &error)) {
            say(pl.path + ": " + error);
            return 1;
        }
        base.area = &w.area;
        // In the order of gauges, so that an index means the same gauge in both lists.
        for (const Gauge& g : gauges) base.sites.push_back(RunSite{g.siteId, g.x, g.y});
        // The longitudes are dealt with first, because this call may change base and the window is
        // made from the result.
        if (!sphereLongitudes(&base, &error) || !sphereWindow(base, &window, &error)) {
            say(pl.path + ": " + error);
            return 1;
        }
        // Has to happen before the first call of get in the loop below.
        sets.onSphere(base, window);
    }
    // One bit per gauge, rounded up to whole words: 64 gauges need 1 word, 65 need (65 + 63) / 64
    // = 2.
    size_t words = (gauges.size() + 63) / 64;
    GaugeBits bits(words);
    // The values are not cleared between steps, so an entry may be left from an earlier one. The
    // sums are right only because the weights of a set name no gauge outside it.
    std::vector<double> value(gauges.size(), 0), means(nf);
    std::vector<bool> hadValue(gauges.size(), false);
    SeriesStep step;
    long long steps = 0, emptySteps = 0, faultySets = 0;
    bool tty = isatty(STDERR_FILENO) != 0;
    auto lastProgress = std::chrono::steady_clock::now();
    std::string text;
    // A negative result of next is an error, 0 the end of the series, and anything else a step to
    // handle. Returning on an error leaves the files without their final names, but rows already
    // sent to standard output stay there.
    for (;;) {
        int r = series.next(&step, &error);
        if (r < 0) {
            // Wipes the progress line so that the message does not run into it; the same is done
            // before the other messages and after the loop.
            if (tty) std::fputs("\r\033[K", stderr);
            say(error);
            return 1;
        }
        if (r == 0) break;
        reportUnknown();
        ++steps;
        std::fill(bits.begin(), bits.end(), 0);
        for (const auto& gv : step.values) {
            // Gauge 70 is bit 6 of word 1. The 1 has to be 64 bits wide, as shifting a plain int
            // that far is undefined.
            bits[gv.first / 64] |= uint64_t(1) << (gv.first % 64);
            value[gv.first] = gv.second;
            hadValue[gv.first] = true;
        }
        // Counts the entries and not the bits, so it relies on the reader giving a gauge at most
        // once per step.
        int count = static_cast<int>(step.values.size());
        const WeightSet* ws = nullptr;
        if (count > 0) {
            bool fresh = false;
            // The pointer is used within this step only, since weights may be dropped later to
            // save memory. A fresh set has its faults reported and its weights written, which
            // keeps both to one time per set.
            ws = sets.get(bits, &fresh, &error);
            if (ws == nullptr) {
                if (tty) std::fputs("\r\033[K", stderr);
                say(o.files[2] + " line " + std::to_string(step.line) + ": the gauge set of time '" +
                    step.time + "': " + error);
                return 1;
            }
            if (fresh) {
                if (!ws->faults.empty()) {
                    // The increment is in the condition so that every faulty set is counted for
                    // the exit status, though only the first five are described.
                    if (faultySets++ < 5)
                        for (const std::string& f : ws->faults)
                            say("gauge set " + std::to_string(ws->id) + " (first at time '" + step.time +
                                "'): " + f);
                }
                if (weightsOut.f != nullptr)
                    for (size_t k = 0; k < nf; ++k)
                        for (const auto& gw : ws->weights[k])
                            std::fprintf(weightsOut.f, "%lld,%s,%d,%s\n", ws->id, featureText[k].c_str(),
                                         gauges[gw.first].siteId, cells::numberText(gw.second).c_str());
            }
        } else {
            ++emptySteps;
        }
        for (size_t k = 0; k < nf; ++k) {
            double sum = 0;
            // NAN stands for no mean and is written as an empty field, which keeps it apart from a
            // true mean of 0.
            if (ws == nullptr || ws->weights[k].empty()) {
                means[k] = NAN;
                continue;
            }
            // Weights of 0.25 and 0.75 with values 4 and 8 give 1 + 6 = 7. No division follows,
            // because the weights are already shares of the feature's area.
            for (const auto& gw : ws->weights[k]) sum += gw.second * value[gw.first];
            means[k] = sum;
        }
        std::string time = csvField(step.time);
        if (o.wide) {
            text = time + "," + std::to_string(count);
            for (size_t k = 0; k < nf; ++k)
                text += "," + (std::isnan(means[k]) ? std::string() : cells::numberText(means[k]));
            text += '\n';
        } else {
            text.clear();
            for (size_t k = 0; k < nf; ++k)
                text += featureText[k] + "," + time + "," +
                        (std::isnan(means[k]) ? std::string() : cells::numberText(means[k])) + "," +
                        std::to_string(count) + "\n";
        }
        std::fwrite(text.data(), 1, text.size(), out.f);
        // A step without any value has no set, so its row has an empty set column and a count of
        // 0.
        if (stepsOut.f != nullptr)
            std::fprintf(stepsOut.f, "%s,%s,%d\n", time.c_str(), ws ? std::to_string(ws->id).c_str() : "",
                         count);
        if (plot) plot->add(step.time, means, count);
        // At most about four updates a second, and none when standard error is not a terminal, so
        // that log files stay free of them.
        if (tty && since(lastProgress) > 0.25) {
            lastProgress = std::chrono::steady_clock::now();
            std::fprintf(stderr, "\r%s: %lld steps, %lld gauge sets computed\033[K", prog.c_str(), steps,
                         sets.distinct());
        }
    }
    if (tty) std::fputs("\r\033[K", stderr);

    std::vector<std::string> never;
    // hadValue is never reset, so it covers the whole series. A gauge without any value gets only
    // a note and does not change the exit status.
    for (size_t g = 0; g < gauges.size(); ++g)
        if (!hadValue[g]) never.push_back(names[g]);
    if (!never.empty())
        say("note: " + plural(never.size(), "gauge", "gauges") + " of " + pl.path + " never " +
            (never.size() == 1 ? "has" : "have") + " a value in " + o.files[2] + ": " + nameList(never));
    if (steps == 0) say("warning: " + o.files[2] + " holds no time step");
    // Begun after the loop, because the plot collects every step before it can be drawn.
    Sink svg;
    if (plot) {
        if (!svg.begin(o.svg, &error)) {
            say(error);
            return 1;
        }
        plot->write(svg.f, "Means of " + o.files[2] + " over " + o.files[1]);
    }
    // Every output complete before any is put under its name: a failed one
    // leaves none of them.
    std::vector<Sink*> sinks{&out};
    // The weights and the steps table are begun together, so testing one of them is enough.
    if (weightsOut.f != nullptr) sinks.insert(sinks.end(), {&weightsOut, &stepsOut});
    if (plot) sinks.push_back(&svg);
    for (Sink* k : sinks)
        if (!k->finish(&error)) {
            say(error + "; no output file was written");
            return 1;
        }
    for (Sink* k : sinks)
        if (!k->commit(&error)) {
            say(error);
            return 1;
        }
    double seconds = since(start);
    char timing[200];
    // The rest is what remains of the total: 12 seconds with 3 for diagrams and 5 for cutting
    // leave 4.
    std::snprintf(timing, sizeof timing, "%.3f seconds (diagrams %.3f, cutting cells %.3f, the rest %.3f)",
                  seconds, sets.diagramSeconds(), sets.overlaySeconds(),
                  seconds - sets.diagramSeconds() - sets.overlaySeconds());
    say(plural(steps, "step", "steps") + " (" + series.layoutText() + "), " +
        plural(sets.distinct(), "distinct gauge set", "distinct gauge sets") +
        (sets.diagrams() > sets.distinct()
             ? " (" + std::to_string(sets.diagrams() - sets.distinct()) +
                   " computed again: met again after their weights had been dropped to save memory)"
             : std::string()) +
        (emptySteps > 0 ? ", " + plural(emptySteps, "step", "steps") + " without any value" : "") + ", " +
        plural(sets.cellsCut(), "cell", "cells") + " cut and " + std::to_string(sets.cellsRecalled()) +
        " recalled, " + plural(nf, "area feature", "area features") + ", " + timing);
    return faultySets > 0 ? 3 : 0;
}

}  // namespace

// Sets prog before anything can print, then checks the options, the outputs and the series file,
// so that a refusal costs no GDAL start and no computing.
int seriesMain(int argc, char** argv) {
    prog = "thiessen series";
    Options o;
    int st = parseOptions(argc, argv, &o);
    if (st >= 0) return st;
    if (!outputsUsable(o)) return 1;
    std::string why = fileguard::checkInput(o.files[2], "SERIES file");
    if (!why.empty()) {
        say(why);
        return 1;
    }
    // GDAL is started before run and stopped after it. The layers, features and reference systems
    // are locals of run, so they are released while GDAL is still up; moving them out to this
    // function would release them too late.
    startGdal();
    int status;
    try {
        status = run(o);
    } catch (const std::bad_alloc&) {
        // By now run's locals, the sinks among them, have been destroyed, and stopGdal below is
        // still reached.
        say("memory ran out; no output was written");
        status = 1;
    }
    stopGdal();
    return status;
}

}  // namespace gis
