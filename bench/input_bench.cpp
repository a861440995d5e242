// input_bench: the reading of a site file and the sort of its sites, on
// one thread and on several, interleaved round by round.
//
//   input_bench SITES [--rounds N] [--threads 1,2,4]
//
// Each round reads SITES into a site array (readSiteLines) and sorts it
// (sortSites) once for every thread count, the order of the counts turned
// by one each round. Prints per thread count the median and the minimum of
// the reading and of the sort, and their ratio to the first count's
// medians; checks that every count gives the same sorted array.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "input/sitefile.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The fields of the records (their padding aside) agree.
bool same(const std::vector<tpe::Site>& a, const std::vector<tpe::Site>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (memcmp(&a[i].pos, &b[i].pos, sizeof a[i].pos) != 0 || a[i].number != b[i].number ||
            a[i].id != b[i].id || a[i].refCount != b[i].refCount)
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: input_bench SITES [--rounds N] [--threads 1,2,4]\n");
        return 2;
    }
    const char* path = argv[1];
    int rounds = 7;
    std::vector<int> threads = {1, 2, 4};
    for (int i = 2; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--rounds") == 0) {
            rounds = atoi(argv[i + 1]);
        } else if (strcmp(argv[i], "--threads") == 0) {
            threads.clear();
            for (const char* p = argv[i + 1]; *p;) {
                threads.push_back(atoi(p));
                while (*p && *p != ',') ++p;
                if (*p == ',') ++p;
            }
        }
    }
    size_t nt = threads.size();
    std::vector<std::vector<double>> readT(nt), sortT(nt);
    std::vector<tpe::Site> first;
    for (int r = 0; r < rounds; ++r) {
        for (size_t j = 0; j < nt; ++j) {
            size_t c = (j + static_cast<size_t>(r)) % nt;
            tpe::SiteArray in;
            in.inputThreads = threads[c];
            int32_t type;
            float window[4];
            auto t0 = Clock::now();
            bool header = in.readSiteLines(path, &type, window);
            readT[c].push_back(since(t0));
            auto t1 = Clock::now();
            if (header) in.sortSites();
            sortT[c].push_back(since(t1));
            std::vector<tpe::Site> got(in.sites, in.sites + in.nsites);
            if (first.empty()) {
                first = got;
            } else if (!same(got, first)) {
                fprintf(stderr, "input_bench: %d threads sorted another array\n", threads[c]);
                return 1;
            }
        }
    }
    printf("%zu sites, %d rounds\n", first.size(), rounds);
    printf("| threads | read median s (min) | sort median s (min) | read x | sort x |\n|---|---|---|---|---|\n");
    double r0 = median(readT[0]), s0 = median(sortT[0]);
    for (size_t c = 0; c < nt; ++c) {
        double rm = median(readT[c]), sm = median(sortT[c]);
        printf("| %d | %.4f (%.4f) | %.4f (%.4f) | %.2f | %.2f |\n", threads[c], rm,
               *std::min_element(readT[c].begin(), readT[c].end()), sm,
               *std::min_element(sortT[c].begin(), sortT[c].end()), r0 / rm, s0 / sm);
    }
    return 0;
}
