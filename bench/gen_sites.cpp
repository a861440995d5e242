// gen_sites: writes a site file for the benchmark and the equality checks.
//
//   gen_sites DIST N OUT [--seed S] [--type 0|1] [--dups FRACTION]
//
// DIST is one of
//   uniform  sites uniform in the square [0, 10000)^2
//   gauss    sites in gaussian clusters (about sqrt(N)/4 clusters, sigma 40)
//   grid     an integer grid of about sqrt(N) by sqrt(N) points, in shuffled
//            file order (many equal y, many co-circular quadruples)
//   circle   sites at random angles on the circle of radius 5000 around
//            (5000, 5000): almost every site lies on the convex hull
//   vline    sites on the vertical line x = 5000, y uniform in [0, 10000)
//            (a transect: the working window has zero width)
// --type 0 (the default) writes the header "0 10 0 0 0" (window from the
// sites, buffer 10 percent); --type 1 writes an explicit window that covers
// the middle of the sites' square. --dups repeats that fraction of the sites
// (same position, a new id) at random later places in the file.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct Pt {
    float x, y;
};

// Writes the file in big blocks through one buffer.
struct Out {
    FILE* f;
    std::vector<char> buf = std::vector<char>(1 << 20);
    size_t n = 0;
    void room(size_t k) {
        if (buf.size() - n < k) flush();
    }
    void flush() {
        if (n != 0 && fwrite(buf.data(), 1, n, f) != n) {
            perror("gen_sites: write");
            exit(1);
        }
        n = 0;
    }
    void text(const char* s) {
        size_t k = strlen(s);
        room(k);
        memcpy(buf.data() + n, s, k);
        n += k;
    }
    // One site line: id, x and y in the shortest form that reads back as
    // the same float32.
    void site(long long id, Pt p) {
        room(96);
        char* b = buf.data() + n;
        char* e = b + 96;
        char* q = std::to_chars(b, e, id).ptr;
        *q++ = ' ';
        q = std::to_chars(q, e, p.x).ptr;
        *q++ = ' ';
        q = std::to_chars(q, e, p.y).ptr;
        *q++ = '\n';
        n = static_cast<size_t>(q - buf.data());
    }
};

std::vector<Pt> makeSites(const std::string& dist, long long n, std::mt19937_64& rng) {
    std::vector<Pt> v;
    v.reserve(static_cast<size_t>(n));
    std::uniform_real_distribution<double> u(0.0, 10000.0);
    if (dist == "uniform") {
        for (long long i = 0; i < n; ++i)
            v.push_back({static_cast<float>(u(rng)), static_cast<float>(u(rng))});
    } else if (dist == "gauss") {
        long long k = std::max<long long>(1, static_cast<long long>(std::sqrt(static_cast<double>(n)) / 4));
        std::vector<Pt> centres;
        for (long long i = 0; i < k; ++i)
            centres.push_back({static_cast<float>(u(rng)), static_cast<float>(u(rng))});
        std::normal_distribution<double> g(0.0, 40.0);
        std::uniform_int_distribution<long long> pick(0, k - 1);
        for (long long i = 0; i < n; ++i) {
            const Pt& c = centres[static_cast<size_t>(pick(rng))];
            v.push_back({static_cast<float>(c.x + g(rng)), static_cast<float>(c.y + g(rng))});
        }
    } else if (dist == "grid") {
        long long side = static_cast<long long>(std::ceil(std::sqrt(static_cast<double>(n))));
        for (long long i = 0; i < n; ++i)
            v.push_back({static_cast<float>(i % side), static_cast<float>(i / side)});
        std::shuffle(v.begin(), v.end(), rng);
    } else if (dist == "circle") {
        std::uniform_real_distribution<double> a(0.0, 2.0 * 3.14159265358979323846);
        for (long long i = 0; i < n; ++i) {
            double t = a(rng);
            v.push_back({static_cast<float>(5000.0 + 5000.0 * std::cos(t)),
                         static_cast<float>(5000.0 + 5000.0 * std::sin(t))});
        }
    } else if (dist == "vline") {
        for (long long i = 0; i < n; ++i) v.push_back({5000.0f, static_cast<float>(u(rng))});
    } else {
        fprintf(stderr, "gen_sites: unknown distribution %s (uniform, gauss, grid, circle, vline)\n",
                dist.c_str());
        exit(2);
    }
    return v;
}

// Inserts copies of a fraction of the sites at random later places.
void addDuplicates(std::vector<Pt>& v, double fraction, std::mt19937_64& rng) {
    if (fraction <= 0 || v.empty()) return;
    size_t extra = static_cast<size_t>(static_cast<double>(v.size()) * fraction);
    std::uniform_int_distribution<size_t> pick(0, v.size() - 1);
    for (size_t i = 0; i < extra; ++i) v.push_back(v[pick(rng)]);
    std::shuffle(v.begin(), v.end(), rng);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(
            stderr,
            "usage: gen_sites uniform|gauss|grid|circle|vline N OUT [--seed S] [--type 0|1] [--dups F]\n");
        return 2;
    }
    std::string dist = argv[1];
    long long n = atoll(argv[2]);
    const char* path = argv[3];
    unsigned long long seed = 1;
    int type = 0;
    double dups = 0;
    for (int i = 4; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--seed") == 0)
            seed = strtoull(argv[i + 1], nullptr, 10);
        else if (strcmp(argv[i], "--type") == 0)
            type = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--dups") == 0)
            dups = atof(argv[i + 1]);
        else {
            fprintf(stderr, "gen_sites: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    std::mt19937_64 rng(seed * 0x9E3779B97F4A7C15ull + n);
    std::vector<Pt> v = makeSites(dist, n, rng);
    addDuplicates(v, dups, rng);

    Out out;
    out.f = fopen(path, "wb");
    if (out.f == nullptr) {
        perror(path);
        return 1;
    }
    if (type == 0) {
        out.text("0 10 0 0 0\n");
    } else {
        // A window over the middle of the sites' extent: some sites outside.
        float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
        for (const Pt& p : v) {
            lo[0] = std::min(lo[0], p.x), hi[0] = std::max(hi[0], p.x);
            lo[1] = std::min(lo[1], p.y), hi[1] = std::max(hi[1], p.y);
        }
        char h[160];
        double w = hi[0] - lo[0], t = hi[1] - lo[1];
        snprintf(h, sizeof h, "%d %.3f %.3f %.3f %.3f\n", type, lo[0] + 0.1 * w, lo[1] + 0.2 * t,
                 hi[0] - 0.15 * w, hi[1] - 0.05 * t);
        out.text(h);
    }
    for (size_t i = 0; i < v.size(); ++i) out.site(static_cast<long long>(i) + 1, v[i]);
    out.flush();
    if (fclose(out.f) != 0) {
        perror(path);
        return 1;
    }
    return 0;
}
