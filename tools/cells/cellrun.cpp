// Loading, assembling and reporting, shared by the polygons and plot commands.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cells/beside.h"
#include "cells/cellrun.h"
#include "cells/cells.h"
#include "cells/matching.h"
#include "fileguard.h"

namespace cells {

namespace {

// Tells on standard error which sites have no cell and why, and which cells
// come from the exact diagram instead of the run's edges.
void reportCells(const std::string& prog, const LoadedCells& loaded) {
    const SiteData& sd = loaded.sites;
    const Assembly& a = loaded.assembly;
    const char* p = prog.c_str();
    // assembleCells puts a site in merged only when its sameAs is not negative, so sameAs can
    // index the sites here without a test.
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
    // fromExact is filled only when the mending about the failing cells succeeded. Exact with an
    // empty fromExact therefore means that all cells were taken from the exact diagram, which the
    // second branch reports.
    if (a.exact && !a.fromExact.empty()) {
        std::fprintf(stderr,
                     "%s: the run's edges do not tile the clip window (single precision on nearly collinear "
                     "or cocircular sites): about the cells that fail, the cells are those of the exact "
                     "diagram of the same sites (%zu cells; the others are the run's); %zu of them differ "
                     "from the run's edges\n",
                     p, a.fromExact.size(), a.differ.size());
    } else if (a.exact) {
        std::fprintf(
            stderr,
            "%s: the run's edges do not tile the clip window (single precision on nearly collinear or "
            "cocircular sites): the cells are those of the exact diagram of the same sites; %zu of "
            "them differ from the run's edges\n",
            p, a.differ.size());
    }
    if (a.exact) {
        for (int32_t i : a.differ) {
            const CellSite& s = sd.sites[i];
            std::fprintf(stderr, "%s: site %d at (%.6f, %.6f): its cell differs from the run's edges\n", p,
                         s.id, s.x, s.y);
        }
    }
    // These texts already name their site where they concern one, so only the program's name is
    // put before them.
    for (const std::string& f : a.faults) std::fprintf(stderr, "%s: %s\n", p, f.c_str());
}

}  // namespace

// The first refusal is the one reported: each later check is made only while why is still empty.
// The area and the target are optional, null when there is none.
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

// A null target means standard output. True is returned only once the flush or the commit has
// succeeded, not merely when write has returned.
bool writeTarget(const Command& command, const char* target, const std::function<void(FILE*)>& write) {
    std::string error;
    if (target == nullptr) {
        write(stdout);
        // Standard output is buffered, so a full disk may show only at the flush; without it a
        // lost tail would count as written.
        if (std::ferror(stdout) == 0 && std::fflush(stdout) == 0) return true;
        std::fprintf(stderr, "thiessen %s: writing standard output failed\n", command.name);
        return false;
    }
    fileguard::Output out;
    FILE* f = nullptr;
    // begin, open, write and commit must follow in this order. A failed step skips the rest, so
    // the commit is not reached after a write error, and the reason ends up in error for the
    // message below.
    if (out.begin(target, &error) && (f = out.open("wb", &error)) != nullptr) {
        // Library calls set errno on failure but do not clear it on success, so an older value
        // could otherwise be reported as the cause.
        errno = 0;
        write(f);
        if (std::ferror(f) != 0) {
            // The cause: errno from the write, or found again by writing to the
            // temporary file (a full disk, a file-size limit).
            int failed = errno;
            // errno is saved before this call, which does file work of its own and may change it.
            std::string why = out.temporary() ? fileguard::writeFailureReason(out.path()) : "";
            error = !why.empty() ? why : failed != 0 ? std::strerror(failed) : "a write failed";
        } else if (out.commit(&error))
            return true;
    }
    std::fprintf(stderr, "thiessen %s: cannot write %s: %s\n", command.name, target, error.c_str());
    return false;
}

Loaded loadCells(const Command& command, const CommandLine& line, LoadedCells* loaded) {
    std::string prog = std::string("thiessen ") + command.name;
    std::string error;
    // A pointer, so that no --buffer at all (null) stays distinct from any percentage given, zero
    // included.
    const double* percent = line.haveBuffer ? &line.bufferPercent : nullptr;
    SiteData& sd = loaded->sites;
    RunOutput& out = loaded->output;
    auto refuse = [&](const std::string& why) {
        std::fprintf(stderr, "%s: %s: %s %s: %s\n", prog.c_str(), line.runOutputPath, kNotTheSiteFile,
                     line.sitesPath, why.c_str());
        return Loaded::Refused;
    };
    // The output file is read while the sites are loaded and the first run
    // is made.
    bool read = false;
    // The reader thread has its own error string because loadSites and the run may write to error
    // at the same time. It is declared before the reader, whose destructor waits, so it outlives
    // the thread on an early return as well.
    std::string readError;
    Beside reader([&] { read = readRunOutput(line.runOutputPath, &out, &readError); });
    if (!loadSites(line.sitesPath, percent, &sd, &error)) {
        std::fprintf(stderr, "%s: %s\n", prog.c_str(), error.c_str());
        return Loaded::Refused;
    }
    // The run on the sites, with the buffer factor the command line gives
    // or, for a header that gives the window, the one the output implies.
    tpe::Diagram d;
    // Each call makes the diagram in the same d, so d always belongs to the last factor tried.
    auto run = [&](double held) {
        if (runOnSites(sd, held, &d) == tpe::DiagramStatus::Ok) return true;
        error = "out of memory while making the run on " + std::string(line.sitesPath);
        return false;
    };
    bool ran = run(heldBufferFactor(percent));
    // read, readError and out belong to the thread until this join; they may be looked at only
    // after it.
    reader.join();
    if (!read || !ran) {
        std::fprintf(stderr, "%s: %s\n", prog.c_str(), (!read ? readError : error).c_str());
        return Loaded::Refused;
    }
    std::string why;
    if (!outputIsTheRun(d, out, line.runOutputPath, &why)) {
        // What tells best that the files do not belong together: an id that
        // is not a site's (with its line), a sign of another site file, or
        // the first group that differs.
        std::string sign;
        if (!edgeIdsAreSites(sd, out, line.runOutputPath, &error)) {
            std::fprintf(stderr, "%s: %s\n", prog.c_str(), error.c_str());
            return Loaded::Refused;
        }
        if (!outputMatchesSites(sd, out, &sign)) return refuse(sign);
        bool found = false;
        // why keeps the difference from the first run, while those of the further tries go to
        // ignored. With factors f1, f2 and f3 where f2 matches, f1 is run and rejected, f2 ends
        // the loop with its diagram in d, and f3 is not run.
        if (sd.boundaryType != 0 && percent == nullptr) {
            std::string ignored;
            for (double f : impliedBufferFactors(sd, out)) {
                if (!run(f)) {
                    std::fprintf(stderr, "%s: %s\n", prog.c_str(), error.c_str());
                    return Loaded::Refused;
                }
                if ((found = outputIsTheRun(d, out, line.runOutputPath, &ignored))) break;
            }
            if (!found)
                why +=
                    " (with a header that gives the window, --buffer PERCENT names the buffer the run held)";
        }
        if (!found) return refuse(why);
    }
    // Taken only now, from the run that matched, since a further try may have replaced d.
    // assembleCells reads this window, so it must be set before that call.
    sd.clip = Window{d.clip.xmin, d.clip.ymin, d.clip.xmax, d.clip.ymax};
    // Swapping with an empty vector gives the memory back before the cells are assembled, which
    // clear() would not do. The comparisons above were the last use of the groups in this
    // function.
    if (!command.drawsEdges) std::vector<EdgeGroup>().swap(out.groups);
    // This releases the edges of d, so d can no longer be compared with the output afterwards.
    if (!assembleCells(sd, d, &loaded->assembly, &error)) {
        std::fprintf(stderr, "%s: %s\n", prog.c_str(), error.c_str());
        return Loaded::Refused;
    }
    if (percent != nullptr && sd.boundaryType == 0)
        std::fprintf(stderr, "%s: --buffer is not used: the header of %s gives the buffer percentage\n",
                     prog.c_str(), line.sitesPath);
    reportCells(prog, *loaded);
    // Only faults count as cells left out. Merged sites and cells that miss the window are
    // reported but still give AllCells.
    return loaded->assembly.faults.empty() ? Loaded::AllCells : Loaded::CellsLeftOut;
}

// Refused leaves the switch and shares the final return of 1 with a value that matches no case.
int exitStatusOf(Loaded loaded) {
    switch (loaded) {
        case Loaded::AllCells: return 0;
        case Loaded::CellsLeftOut: return kExitCellsLeftOut;
        case Loaded::Refused: break;
    }
    return 1;
}

}  // namespace cells
