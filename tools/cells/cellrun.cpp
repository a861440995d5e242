// Loading, assembling and reporting, shared by the polygons and plot commands.
#include <cstdio>

#include "cells/cellrun.h"
#include "cells/cells.h"
#include "cells/matching.h"
#include "fileguard.h"

namespace cells {

namespace {

// Tells on standard error which sites have no cell and why.
void reportSitesWithoutCells(const std::string& prog, const char* outPath, const LoadedCells& loaded) {
    const SiteData& sd = loaded.sites;
    const Assembly& a = loaded.assembly;
    const char* p = prog.c_str();
    for (int32_t i : a.merged) {
        const CellSite& s = sd.sites[i];
        const CellSite& t = sd.sites[s.sameAs];
        std::fprintf(
            stderr,
            "%s: site %d at (%.6f, %.6f) shares its position with site %d and has no cell of its own\n", p,
            s.id, s.x, s.y, t.id);
    }
    for (int32_t i : a.missing) {
        const CellSite& s = sd.sites[i];
        std::fprintf(stderr, "%s: site %d at (%.6f, %.6f): its cell misses the clip window\n", p, s.id, s.x,
                     s.y);
    }
    for (int32_t i : a.tooSmall) {
        const CellSite& s = sd.sites[i];
        std::fprintf(stderr, "%s: site %d at (%.6f, %.6f): its cell is below the precision of %s\n", p, s.id,
                     s.x, s.y, outPath);
    }
    for (const std::string& f : a.faults) std::fprintf(stderr, "%s: %s\n", p, f.c_str());
}

}  // namespace

bool checkFiles(const Command& command, const CommandLine& line) {
    std::string why = fileguard::checkInput(line.sitesPath, "site file");
    if (why.empty()) why = fileguard::checkInput(line.runOutputPath, "run output");
    fileguard::WritePlan plan;
    plan.input(line.sitesPath, "site file");
    plan.input(line.runOutputPath, "run output");
    if (line.clipArea != nullptr) plan.input(line.clipArea, "area");
    if (why.empty() && line.target != nullptr) why = plan.target(line.target);
    if (why.empty()) return true;
    std::fprintf(stderr, "thiessen %s: %s\n", command.name, why.c_str());
    return false;
}

bool writeTarget(const Command& command, const char* target, const std::function<void(FILE*)>& write) {
    std::string error;
    if (target == nullptr) {
        write(stdout);
        if (std::ferror(stdout) == 0 && std::fflush(stdout) == 0) return true;
        std::fprintf(stderr, "thiessen %s: writing standard output failed\n", command.name);
        return false;
    }
    fileguard::Output out;
    FILE* f = nullptr;
    if (out.begin(target, &error) && (f = out.open("wb", &error)) != nullptr) {
        write(f);
        if (std::ferror(f) != 0)
            error = "a write failed";
        else if (out.commit(&error))
            return true;
    }
    std::fprintf(stderr, "thiessen %s: cannot write %s: %s\n", command.name, target, error.c_str());
    return false;
}

Loaded loadCells(const Command& command, const CommandLine& line, LoadedCells* loaded) {
    std::string prog = std::string("thiessen ") + command.name;
    std::string error;
    const double* percent = line.haveBuffer ? &line.bufferPercent : nullptr;
    std::string why;
    bool read = loadSites(line.sitesPath, percent, &loaded->sites, &error) &&
                readRunOutput(line.runOutputPath, &loaded->output, &error);
    // Judged before the assembly, which may release the edges; told after
    // it, whose refusals name the offending line.
    bool matches = read && outputMatchesSites(loaded->sites, loaded->output, &why);
    if (!read || !assembleCells(loaded->sites, loaded->output, line.runOutputPath, &loaded->assembly, &error,
                                command.drawsEdges)) {
        std::fprintf(stderr, "%s: %s\n", prog.c_str(), error.c_str());
        return Loaded::Refused;
    }
    if (!matches || !cellsHoldTheirSites(loaded->sites, &loaded->assembly, &why)) {
        std::fprintf(stderr, "%s: %s: %s %s: %s\n", prog.c_str(), line.runOutputPath, kNotTheSiteFile,
                     line.sitesPath, why.c_str());
        return Loaded::Refused;
    }
    if (percent != nullptr && loaded->sites.boundaryType == 0)
        std::fprintf(stderr, "%s: --buffer is not used: the header of %s gives the buffer percentage\n",
                     prog.c_str(), line.sitesPath);
    reportSitesWithoutCells(prog, line.runOutputPath, *loaded);
    return loaded->assembly.faults.empty() ? Loaded::AllCells : Loaded::CellsLeftOut;
}

int exitStatusOf(Loaded loaded) {
    switch (loaded) {
        case Loaded::AllCells: return 0;
        case Loaded::CellsLeftOut: return kExitCellsLeftOut;
        case Loaded::Refused: break;
    }
    return 1;
}

}  // namespace cells
