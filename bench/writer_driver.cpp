// writer_driver: the output's threads compared in one process, rounds
// alternating, on one site file.
//
//   writer_driver SITES OUT ROUNDS MODE[,MODE...]
//
// MODE is one of
//   none     the sweep with an edge writer that does nothing (no output)
//   inline   the edges clipped, formatted and written on the sweep's thread
//   single   one writer thread that takes the records one by one (the
//            writer of a benchmark's own edge writer, here clip_line)
//   f1 f2 f3 one, two or three formatting threads taking the ring in blocks
// and may end in @RING for a ring of that many records (e.g. f2@32768).
// Each round runs every mode once (the order reversed every other round)
// as a whole call of the entry point's run (runFiles). Prints per mode the
// median and the minimum of the whole run and of the sweep (the sweep
// step with its hand-over and the wait for the writers at its end), with
// the ratios of the medians to the first mode's, and checks that every
// mode that writes gives the same bytes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "output/output.h"
#include "run/run.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
    Clock::time_point start;
    double sweep = 0;
};

void stepDone(tpe::RunStep step, void* context) {
    Timer* t = static_cast<Timer*>(context);
    if (step == tpe::StepSetup) t->start = Clock::now();
    if (step == tpe::StepSweep) t->sweep = std::chrono::duration<double>(Clock::now() - t->start).count();
}

void noWriter(tpe::Output&, tpe::Edge*) {}
void clipWriter(tpe::Output& out, tpe::Edge* e) { out.clip_line(e); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string readAll(const char* path) {
    std::string s;
    FILE* f = fopen(path, "rb");
    if (f == nullptr) return s;
    char buf[1 << 16];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: writer_driver SITES OUT ROUNDS MODE[,MODE...]\n");
        return 2;
    }
    const char* in = argv[1];
    const char* out = argv[2];
    int rounds = atoi(argv[3]);
    std::vector<std::string> modes;
    for (char* tok = strtok(argv[4], ","); tok != nullptr; tok = strtok(nullptr, ",")) modes.push_back(tok);
    std::vector<std::vector<double>> runs(modes.size()), sweeps(modes.size());
    std::string reference;
    bool referenceSet = false;
    for (int r = 0; r < rounds; ++r) {
        for (size_t k = 0; k < modes.size(); ++k) {
            size_t m = r % 2 ? modes.size() - 1 - k : k;
            std::string mode = modes[m];
            uint32_t ring = 1u << 16;
            size_t at = mode.find('@');
            if (at != std::string::npos) {
                ring = static_cast<uint32_t>(strtoul(mode.c_str() + at + 1, nullptr, 10));
                mode.resize(at);
            }
            remove(out);
            tpe::Run run;
            tpe::RunPlan plan;
            Timer timer;
            plan.stepDone = stepDone;
            plan.context = &timer;
            run.output.outRingRecords = ring;
            if (mode == "none") {
                plan.writeEdge = noWriter;
            } else if (mode == "inline") {
                run.output.outThreadPolicy = -1;
            } else if (mode == "single") {
                run.output.outThreadPolicy = 1;
                plan.writeEdge = clipWriter;
            } else if (mode.size() == 2 && mode[0] == 'f') {
                run.output.outThreadPolicy = 1;
                run.output.outFormatThreads = mode[1] - '0';
            } else {
                fprintf(stderr, "writer_driver: unknown mode %s\n", mode.c_str());
                return 2;
            }
            Clock::time_point t0 = Clock::now();
            if (tpe::runFiles(run, in, out, plan) != 0) {
                fprintf(stderr, "writer_driver: the run failed (%s)\n", modes[m].c_str());
                return 1;
            }
            runs[m].push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            sweeps[m].push_back(timer.sweep);
            if (r == 0 && mode != "none") {
                std::string bytes = readAll(out);
                if (!referenceSet) {
                    reference = bytes;
                    referenceSet = true;
                } else if (bytes != reference) {
                    fprintf(stderr, "writer_driver: %s wrote other bytes\n", modes[m].c_str());
                    return 1;
                }
            }
        }
    }
    remove(out);
    printf("| mode | run s | sweep s | run / %s | sweep / %s |\n|---|---|---|---|---|\n", modes[0].c_str(),
           modes[0].c_str());
    for (size_t m = 0; m < modes.size(); ++m) {
        double mr = median(runs[m]), ms = median(sweeps[m]);
        printf("| %s | %.3f (%.3f) | %.3f (%.3f) | %.2f | %.2f |\n", modes[m].c_str(), mr,
               *std::min_element(runs[m].begin(), runs[m].end()), ms,
               *std::min_element(sweeps[m].begin(), sweeps[m].end()), mr / median(runs[0]),
               ms / median(sweeps[0]));
    }
    return 0;
}
