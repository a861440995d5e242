// cgal_peer: the peer of the benchmark table. Builds the Delaunay
// triangulation of a site file's sites with CGAL and its dual, the Voronoi
// diagram, in memory: one segment, ray or line per Delaunay edge. Nothing is
// written; the sites are read (untimed) into memory first, single precision
// as the library keeps them.
//
//   cgal_peer SITES
//
// Prints one line of key=value pairs (seconds): delaunay (inserting the
// sites, CGAL's spatial sort included), dual (the Voronoi diagram: every
// finite triangle's circumcentre once, then one segment between the
// circumcentres of the two triangles of each Delaunay edge, or a ray where
// one of them is infinite, or a line when there is no triangle), cgal (the
// two together), and the counts of sites, Voronoi vertices and edges.
#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
// Each triangle knows the index of its circumcentre.
using Vb = CGAL::Triangulation_vertex_base_2<K>;
using Fb = CGAL::Triangulation_face_base_with_info_2<size_t, K>;
using Tds = CGAL::Triangulation_data_structure_2<Vb, Fb>;
using Delaunay = CGAL::Delaunay_triangulation_2<K, Tds>;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The sites of a site file: the header line skipped, then "id x y" per line.
bool readSites(const char* path, std::vector<K::Point_2>* points) {
    FILE* f = fopen(path, "r");
    if (f == nullptr) return false;
    char line[512];
    if (fgets(line, sizeof line, f) == nullptr) {
        fclose(f);
        return false;
    }
    while (fgets(line, sizeof line, f) != nullptr) {
        int id;
        float x, y;
        if (sscanf(line, " %i %f %f", &id, &x, &y) == 3) points->emplace_back(x, y);
    }
    fclose(f);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: cgal_peer SITES\n");
        return 2;
    }
    std::vector<K::Point_2> points;
    if (!readSites(argv[1], &points)) {
        fprintf(stderr, "cgal_peer: cannot read %s\n", argv[1]);
        return 1;
    }
    Clock::time_point t = Clock::now();
    Delaunay dt;
    dt.insert(points.begin(), points.end());
    double delaunay = since(t);

    t = Clock::now();
    std::vector<K::Point_2> centres;
    centres.reserve(dt.number_of_faces());
    for (auto f = dt.finite_faces_begin(); f != dt.finite_faces_end(); ++f) {
        f->info() = centres.size();
        centres.push_back(dt.circumcenter(f));
    }
    std::vector<K::Segment_2> segments;
    std::vector<K::Ray_2> rays;
    std::vector<K::Line_2> lines;
    segments.reserve(centres.size() * 3 / 2 + 8);
    if (dt.dimension() < 2) {
        // Collinear sites (a transect): the triangulation is a chain of
        // edges without triangles, its dual the bisectors of neighbouring
        // sites, all parallel lines.
        for (auto e = dt.finite_edges_begin(); e != dt.finite_edges_end(); ++e)
            lines.push_back(CGAL::bisector(e->first->vertex(0)->point(), e->first->vertex(1)->point()));
    }
    for (auto e = dt.finite_edges_begin(); dt.dimension() == 2 && e != dt.finite_edges_end(); ++e) {
        Delaunay::Face_handle f = e->first;
        Delaunay::Face_handle g = f->neighbor(e->second);
        bool fin = !dt.is_infinite(f), gin = !dt.is_infinite(g);
        if (fin && gin) {
            segments.emplace_back(centres[f->info()], centres[g->info()]);
            continue;
        }
        // The bisector of the edge's two sites, pointing away from the
        // finite triangle (CGAL's dual of an edge).
        const K::Point_2& p = f->vertex(f->cw(e->second))->point();
        const K::Point_2& q = f->vertex(f->ccw(e->second))->point();
        K::Line_2 bisector = CGAL::bisector(p, q);
        if (fin)
            rays.emplace_back(centres[f->info()], bisector.direction());
        else if (gin)
            rays.emplace_back(centres[g->info()], bisector.opposite().direction());
        else
            lines.push_back(bisector);
    }
    double dual = since(t);

    printf("mode=cgal sites=%zu delaunay=%.6f dual=%.6f cgal=%.6f vertices=%zu edges=%zu\n", points.size(),
           delaunay, dual, delaunay + dual, centres.size(), segments.size() + rays.size() + lines.size());
    return 0;
}
