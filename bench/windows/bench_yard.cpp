// bench_yard: the stdio yardstick's run, timed: the site file read with
// fgets and sscanf, the output written with fprintf, around the library's
// own sort and sweep (bench/yardstick.cpp), built for the platform it runs
// on, so that under Wine it measures the Windows C runtime.
//
//   bench_yard SITES OUT
//
// Prints the same line as bench_host, with mode=yard; result is 0 when
// the run wrote its output, 1 otherwise.
#include <cstdio>

#include "procstats.h"
#include "run/run.h"
#include "yardstick.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: bench_yard SITES OUT\n");
        return 2;
    }
    remove(argv[2]);
    procstats::Clock::time_point t = procstats::Clock::now();
    int result = 1;
    if (yardstick::openOutput(argv[2])) {
        tpe::RunPlan plan;
        plan.readLines = yardstick::readSiteLines;
        plan.writeEdge = yardstick::clipLine;
        plan.finish = yardstick::finish;
        tpe::Run run;
        result = tpe::runSteps(run, argv[1], argv[2], plan) ? 0 : 1;
        tpe::releaseRun(run);
    }
    double seconds = procstats::since(t);
    procstats::report("yard", result, seconds, procstats::usage(), procstats::fileSize(argv[2]));
    return 0;
}
