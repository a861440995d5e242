// The working window.
#include "input/window.h"

#include <cmath>

#include "defs.h"

namespace tpe {

Window windowFromSites(const Site* s, int32_t n, double buffer) {
    Window w;
    w.xmin = w.xmax = s[0].pos.x;
    for (int32_t i = 1; i < n; ++i) {
        double x = s[i].pos.x;
        if (x < w.xmin) w.xmin = x;
        if (x > w.xmax) w.xmax = x;
    }
    // The sort by y puts its extremes at the two ends, while x needed the scan.
    w.ymin = s[0].pos.y;
    w.ymax = s[n - 1].pos.y;
    double k = 2.0 * buffer;
    w.xmin = w.xmin - std::fabs(w.xmax - w.xmin) * k;
    // The width now includes the lowered xmin: for x from 0 to 10 and k = 0.2, xmin becomes -2 and
    // xmax 10 + 12 * 0.2 = 12.4.
    w.xmax = w.xmax + std::fabs(w.xmax - w.xmin) * k;
    w.ymin = w.ymin - std::fabs(w.ymax - w.ymin) * k;
    w.ymax = w.ymax + std::fabs(w.ymax - w.ymin) * k;
    return w;
}

void SiteArray::setWorkingWindow(int32_t type, const float window[4]) {
    if (type == 0) {
        // Without sites the window keeps its earlier values, since windowFromSites reads s[0].
        if (nsites > 0) {
            Window w = windowFromSites(sites, nsites, areaBuffer);
            xmin = w.xmin;
            xmax = w.xmax;
            ymin = w.ymin;
            ymax = w.ymax;
        }
    } else {
        // The header gives both minima before both maxima.
        xmin = window[0];
        ymin = window[1];
        xmax = window[2];
        ymax = window[3];
    }
}

}  // namespace tpe
