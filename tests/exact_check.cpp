// Checks outputs against the exact Voronoi diagram of their site files:
//   exact_check SITES OUT [SITES OUT ...]
// Prints one line per pair ("right" or "WRONG" with the counts, then the
// first differences) and exits 1 when any output is wrong, 2 on bad usage.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "exact_voronoi.h"

namespace {

bool slurp(const char* path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    *out = s.str();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: %s SITES OUT [SITES OUT ...]\n", argv[0]);
        return 2;
    }
    int wrong = 0;
    for (int k = 1; k + 1 < argc; k += 2) {
        std::string sitesText, outText, err;
        if (!slurp(argv[k], &sitesText) || !slurp(argv[k + 1], &outText)) {
            std::fprintf(stderr, "%s: cannot read %s or %s\n", argv[0], argv[k], argv[k + 1]);
            return 2;
        }
        exactvd::SiteSet set;
        if (!exactvd::parseSiteText(sitesText, &set, &err)) {
            std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[k], err.c_str());
            return 2;
        }
        exactvd::Report r = exactvd::check(set, outText);
        if (r.right()) {
            std::printf("right %s: %zu sites, %zu neighbour pairs, %zu edges in the window\n", argv[k],
                        set.sites.size(), r.neighbourPairs, r.visibleEdges);
        } else {
            ++wrong;
            std::printf("WRONG %s: %zu sites, %d false, %d lost, %d misplaced, %d repeated edges%s\n",
                        argv[k], set.sites.size(), r.falseEdges, r.lostEdges, r.misplacedEdges,
                        r.repeatedEdges, r.hullWrong ? ", hull wrong" : "");
            for (const std::string& e : r.errors) std::printf("  %s\n", e.c_str());
        }
    }
    return wrong == 0 ? 0 : 1;
}
