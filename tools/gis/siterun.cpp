// The run on GIS points: moved to a local origin, so that single precision
// is spent on the points' spread and not on their distance from (0, 0).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "thiessen.h"
#include "gis/siterun.h"
#include "fileguard.h"
#include "run/diagram.h"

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

// Writes the points as a site file at path, which messages call shown (the
// name it is kept under).
bool writeSiteFile(const RunInput& in, const std::string& path, const std::string& shown,
                   std::string* error) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        *error = "cannot write the kept run's site file " + shown + ": " + std::strerror(errno);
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
        *error = "cannot write the kept run's site file " + shown + ": " + std::strerror(err);
        return false;
    }
    return true;
}

}  // namespace

// The folder beside PREFIX holds sites.txt and sites.out until commit(),
// then old.txt and old.out, second names of the files they replaced.
const char* const kNew[2] = {"/sites.txt", "/sites.out"};
const char* const kOld[2] = {"/old.txt", "/old.out"};

KeptRun::~KeptRun() {
    if (committed_) undo();
    if (folder_.empty()) return;
    for (int k = 0; k < 2; ++k) {
        std::remove((folder_ + kNew[k]).c_str());
        std::remove((folder_ + kOld[k]).c_str());
    }
    rmdir(folder_.c_str());
    fileguard::release(slot_);
}

// Writes the points as a site file (in their own coordinates, in single
// precision) and makes the library's run on it, for a user who asked to
// keep them: the files that polygons and plot read.
bool KeptRun::prepare(const RunInput& in, std::string* error) {
    std::string name = in.keepPrefix.substr(in.keepPrefix.find_last_of('/') + 1);
    std::string pattern =
        fileguard::folderOf(in.keepPrefix) + "/." + name + ".tmp-" + std::to_string(getpid()) + "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
        *error = "cannot create a temporary folder for the run (" + pattern + "): " + std::strerror(errno);
        return false;
    }
    folder_ = buf.data();
    slot_ = fileguard::holdFolder(folder_);
    kept_[0] = in.keepPrefix + ".txt", kept_[1] = in.keepPrefix + ".out";
    std::string sitesPath = folder_ + kNew[0], outPath = folder_ + kNew[1];
    if (!writeSiteFile(in, sitesPath, kept_[0], error)) return false;
    if (tpeThiessenRun(sitesPath.c_str(), outPath.c_str()) != 0) {
        std::string why = fileguard::writeFailureReason(outPath);
        *error = why.empty() ? "the kept run failed: memory ran out"
                             : "cannot write the kept run's output " + kept_[1] + ": " + why;
        return false;
    }
    // Files replaced keep their permissions.
    struct stat st;
    for (int k = 0; k < 2; ++k)
        if (stat(kept_[k].c_str(), &st) == 0) (void)chmod((folder_ + kNew[k]).c_str(), st.st_mode & 07777);
    return true;
}

bool KeptRun::commit(std::string* error) {
    // The earlier files get second names in the folder, so that they can be
    // put back.
    for (int k = 0; k < 2; ++k) {
        struct stat st;
        existed_[k] = lstat(kept_[k].c_str(), &st) == 0;
        had_[k] = existed_[k] && link(kept_[k].c_str(), (folder_ + kOld[k]).c_str()) == 0;
    }
    fileguard::SignalHold hold;
    int err = 0;
    if (std::rename((folder_ + kNew[0]).c_str(), kept_[0].c_str()) != 0) {
        err = errno;
    } else if (std::rename((folder_ + kNew[1]).c_str(), kept_[1].c_str()) != 0) {
        err = errno;
        if (had_[0])
            std::rename((folder_ + kOld[0]).c_str(), kept_[0].c_str());
        else if (!existed_[0])
            std::remove(kept_[0].c_str());
    }
    if (err != 0) {
        *error = "cannot keep the run as " + kept_[0] + " and " + kept_[1] + ": " + std::strerror(err) +
                 "; they were left as they were";
        return false;
    }
    committed_ = true;
    return true;
}

void KeptRun::undo() {
    if (!committed_) return;
    fileguard::SignalHold hold;
    for (int k = 0; k < 2; ++k) {
        if (had_[k])
            std::rename((folder_ + kOld[k]).c_str(), kept_[k].c_str());
        else if (!existed_[k])  // (a file that could not be linked stays replaced)
            std::remove(kept_[k].c_str());
    }
    committed_ = false;
}

void KeptRun::finish() { committed_ = false; }

bool runSites(const RunInput& in, SiteRun* run, std::string* error) {
    // The origin: the middle of the points' extent (and of the window).
    double lx = INFINITY, ly = INFINITY, hx = -INFINITY, hy = -INFINITY;
    for (const RunSite& s : in.sites)
        lx = std::fmin(lx, s.x), hx = std::fmax(hx, s.x), ly = std::fmin(ly, s.y), hy = std::fmax(hy, s.y);
    if (in.givenWindow)
        lx = std::fmin(lx, in.x0), hx = std::fmax(hx, in.x1), ly = std::fmin(ly, in.y0),
        hy = std::fmax(hy, in.y1);
    cells::Vec2 o{0, 0};
    if (lx <= hx && ly <= hy) o = cells::Vec2{lx / 2 + hx / 2, ly / 2 + hy / 2};
    run->origin = o;

    cells::SiteData& sd = run->sites;
    sd = cells::SiteData{};
    sd.boundaryType = in.givenWindow ? 1 : 0;
    if (in.givenWindow) {
        sd.header[0] = outward(in.x0 - o.x, true);
        sd.header[1] = outward(in.y0 - o.y, true);
        sd.header[2] = outward(in.x1 - o.x, false);
        sd.header[3] = outward(in.y1 - o.y, false);
    } else {
        sd.header[0] = static_cast<float>(in.bufferPercent);
        sd.header[1] = sd.header[2] = sd.header[3] = 0;
    }
    for (float v : sd.header)
        if (!std::isfinite(v)) {
            *error = "the window spans more than single precision holds";
            return false;
        }
    sd.sites.resize(in.sites.size());
    for (size_t i = 0; i < in.sites.size(); ++i) {
        const RunSite& s = in.sites[i];
        float x = static_cast<float>(s.x - o.x), y = static_cast<float>(s.y - o.y);
        if (!std::isfinite(x) || !std::isfinite(y)) {
            *error = "the points span more than single precision holds";
            return false;
        }
        sd.sites[i] = cells::CellSite{s.id, x, y, -1};
    }
    tpe::Diagram d;
    if (cells::runOnSites(sd, tpe::kInitialAreaBuffer, &d, true) != tpe::DiagramStatus::Ok) {
        *error = "the run failed: out of memory";
        return false;
    }
    for (size_t i = 0; i < sd.sites.size(); ++i) {
        int32_t first = d.sites[d.siteOfInput[i]].input;
        if (first != static_cast<int32_t>(i)) sd.sites[i].sameAs = first;
    }
    sd.clip = cells::Window{d.clip.xmin, d.clip.ymin, d.clip.xmax, d.clip.ymax};
    if (!in.keepPrefix.empty()) {
        run->kept = std::make_shared<KeptRun>();
        if (!run->kept->prepare(in, error)) return false;
    }
    // The topology is the run's; the geometry comes from the points in
    // double precision, about the same origin.
    std::vector<cells::Vec2> positions(in.sites.size());
    for (size_t i = 0; i < in.sites.size(); ++i)
        positions[i] = cells::Vec2{in.sites[i].x - o.x, in.sites[i].y - o.y};
    if (!cells::assembleCells(sd, d, &run->cells, error, &positions)) return false;
    // Back to the points' coordinates.
    for (cells::Cell& c : run->cells.cells)
        for (cells::Vec2& p : c.ring) p.x += o.x, p.y += o.y;
    for (cells::CellSite& s : sd.sites) s.x += o.x, s.y += o.y;
    sd.clip = cells::Window{sd.clip.x0 + o.x, sd.clip.y0 + o.y, sd.clip.x1 + o.x, sd.clip.y1 + o.y};
    return true;
}

}  // namespace gis
