// The run on a site file written from GIS points.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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
    int err = errno;
    if (std::fclose(f) != 0) failed = true, err = errno;
    if (failed) {
        *error = "writing the site file " + path + " failed: " + std::strerror(err);
        return false;
    }
    return true;
}

}  // namespace

namespace {

// The folder the run's files are written in: a new folder of temporary
// files, or, for a kept run, beside PREFIX (so that the files can be renamed
// there); removed with what is left in it when the run is over, also when
// memory runs out, and on a signal.
class RunFolder {
  public:
    RunFolder() = default;
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    ~RunFolder() {
        if (path_.empty()) return;
        std::remove((path_ + "/sites.txt").c_str());
        std::remove((path_ + "/sites.out").c_str());
        rmdir(path_.c_str());
        fileguard::release(slot_);
    }
    bool create(const std::string& pattern, std::string* error) {
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) == nullptr) {
            *error =
                "cannot create a temporary folder for the run (" + pattern + "): " + std::strerror(errno);
            return false;
        }
        path_ = buf.data();
        slot_ = fileguard::holdFolder(path_);
        return true;
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    int slot_ = -1;
};

}  // namespace

bool runSites(const RunInput& in, SiteRun* run, std::string* error) {
    RunFolder dir;
    std::string pattern;
    if (in.keepPrefix.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/thiessen-XXXXXX";
    } else {
        std::string name = in.keepPrefix.substr(in.keepPrefix.find_last_of('/') + 1);
        pattern =
            fileguard::folderOf(in.keepPrefix) + "/." + name + ".tmp-" + std::to_string(getpid()) + "-XXXXXX";
    }
    if (!dir.create(pattern, error)) return false;
    std::string sitesPath = dir.path() + "/sites.txt", outPath = dir.path() + "/sites.out";
    if (!writeSiteFile(in, sitesPath, error)) return false;
    if (tpeThiessenRun(sitesPath.c_str(), outPath.c_str()) != 0) {
        std::string why = fileguard::writeFailureReason(outPath);
        *error = "the run failed: " + (why.empty()
                                           ? std::string("memory ran out or its output could not be written")
                                           : "cannot write its output in " + dir.path() + ": " + why);
        return false;
    }
    if (!in.keepPrefix.empty()) {
        // Both kept files appear together, each under its name only when complete.
        fileguard::SignalHold hold;
        std::string keptSites = in.keepPrefix + ".txt", keptOut = in.keepPrefix + ".out";
        if (std::rename(sitesPath.c_str(), keptSites.c_str()) != 0 ||
            std::rename(outPath.c_str(), keptOut.c_str()) != 0) {
            *error = "cannot keep the run as " + keptSites + " and " + keptOut + ": " + std::strerror(errno);
            return false;
        }
        sitesPath = keptSites;
        outPath = keptOut;
    }
    bool ok = cells::loadSites(sitesPath.c_str(), nullptr, &run->sites, error) &&
              cells::readRunOutput(outPath, &run->out, error) &&
              cells::assembleCells(run->sites, run->out, outPath, &run->cells, error);
    if (ok && run->sites.sites.size() != in.sites.size()) {
        *error = "the run read " + std::to_string(run->sites.sites.size()) + " of the " +
                 std::to_string(in.sites.size()) + " points";
        ok = false;
    }
    return ok;
}

}  // namespace gis
