// The run on a site file written from GIS points.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "thiessen.h"
#include "gis/siterun.h"
#include "fileguard.h"

namespace gis {

namespace {

// The shortest text that reads back as the single-precision number v.
std::string floatText(float v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
    return buf;
}

// v rounded to single precision, towards minus (down) or plus infinity, so
// that a window read in single precision still holds v.
float outward(double v, bool down) {
    float f = static_cast<float>(v);
    if (down && f > v) f = std::nextafter(f, -INFINITY);
    if (!down && f < v) f = std::nextafter(f, INFINITY);
    return f;
}

bool writeSiteFile(const RunInput& in, const std::string& path, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        *error = "cannot write the site file " + path + ": " + std::strerror(errno);
        return false;
    }
    if (in.givenWindow)
        std::fprintf(f, "1 %s %s %s %s\n", floatText(outward(in.x0, true)).c_str(),
                     floatText(outward(in.y0, true)).c_str(), floatText(outward(in.x1, false)).c_str(),
                     floatText(outward(in.y1, false)).c_str());
    else
        std::fprintf(f, "0 %.9g 0 0 0\n", in.bufferPercent);
    for (const RunSite& s : in.sites)
        std::fprintf(f, "%d %s %s\n", s.id, floatText(static_cast<float>(s.x)).c_str(),
                     floatText(static_cast<float>(s.y)).c_str());
    bool failed = std::ferror(f) != 0;
    if (std::fclose(f) != 0 || failed) {
        *error = "writing the site file " + path + " failed";
        return false;
    }
    return true;
}

}  // namespace

bool runSites(const RunInput& in, SiteRun* run, std::string* error) {
    std::string dir, sitesPath, outPath;
    int slot = -1;
    if (in.keepPrefix.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/thiessen-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) == nullptr) {
            *error =
                "cannot create a temporary folder for the run (" + pattern + "): " + std::strerror(errno);
            return false;
        }
        dir = buf.data();
        slot = fileguard::holdFolder(dir);
        sitesPath = dir + "/sites.txt";
        outPath = dir + "/sites.out";
    } else {
        sitesPath = in.keepPrefix + ".txt";
        outPath = in.keepPrefix + ".out";
    }
    bool ok = writeSiteFile(in, sitesPath, error);
    if (ok && tpeThiessenRun(sitesPath.c_str(), outPath.c_str()) != 0) {
        *error = "the run failed (out of memory, or its output could not be written)";
        ok = false;
    }
    ok = ok && cells::loadSites(sitesPath.c_str(), nullptr, &run->sites, error) &&
         cells::readRunOutput(outPath, &run->out, error) &&
         cells::assembleCells(run->sites, run->out, outPath, &run->cells, error);
    if (ok && run->sites.sites.size() != in.sites.size()) {
        *error = "the run read " + std::to_string(run->sites.sites.size()) + " of the " +
                 std::to_string(in.sites.size()) + " points";
        ok = false;
    }
    if (!dir.empty()) {
        std::remove(sitesPath.c_str());
        std::remove(outPath.c_str());
        rmdir(dir.c_str());
        fileguard::release(slot);
    }
    return ok;
}

}  // namespace gis
