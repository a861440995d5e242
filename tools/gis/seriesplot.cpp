// Drawing the means of a series.
#include <algorithm>
#include <cmath>

#include "cells/polyformat.h"
#include "gis/seriesplot.h"

namespace gis {

namespace {

// Feature k takes colour k % 8, so the ninth feature is drawn like the first. The 8 in write()
// must stay the number of entries here.
const char* const kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd",
                                "#ff7f0e", "#8c564b", "#e377c2", "#17becf"};

// A round number at least v: 1, 2 or 5 times a power of ten.
double roundUp(double v) {
    // Zero, negative values and NaN all fail this test, so means that are all zero or missing give
    // a step of 1 and no logarithm of zero is taken.
    if (!(v > 0)) return 1;
    // For v = 37, p is 10: 10 and 20 are too small, so 50 is returned.
    double p = std::pow(10.0, std::floor(std::log10(v)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= v) return m * p;
    // Met only when rounding in log10 or pow leaves p a power of ten too low.
    return 10 * p;
}

std::string num(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// Six significant digits hide the rounding of lo + step * k: 0.30000000000000004 is written as
// 0.3.
std::string label(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

}  // namespace

// means must have one entry per feature, since write() finds a value at s * nf + k: a row of
// another length would shift every later step. Steps are drawn in the order they are added.
void SeriesPlot::add(const std::string& time, const std::vector<double>& means, int gauges) {
    times_.push_back(time);
    for (double m : means) means_.push_back(static_cast<float>(m));
    gauges_.push_back(gauges);
}

// Lays out two panels over one time axis, in pixels from the top: means from 60 to 360, gauge
// counts from 390 to 460, then the times. The scales are settled first, because every later
// element is placed through xOf, yOf and yCount.
void SeriesPlot::write(FILE* f, const std::string& title) const {
    const double W = 960, H = 510, left = 70, right = 20, top = 60, meanH = 300, gap = 30, countH = 70;
    const double pw = W - left - right;
    size_t n = times_.size(), nf = features_.size();
    double hi = 0, lo = 0;
    int maxGauges = 1;
    // Both limits start at 0, so the zero line is in the picture even if all means lie on one side
    // of it. NaN is passed over.
    for (float m : means_)
        if (std::isfinite(m))
            hi = std::max(hi, static_cast<double>(m)), lo = std::min(lo, static_cast<double>(m));
    for (int g : gauges_) maxGauges = std::max(maxGauges, g);
    // Grid lines at a round step, four to ten of them.
    double step = roundUp(std::max(hi, -lo) / 5);
    // Means from -3 to 37 give a step of 10 (37 / 5 = 7.4 rounded up), hi = 40, lo = -10 and 5
    // intervals. At least one step is kept above zero, so that yOf never divides by zero.
    hi = step * std::max(1.0, std::ceil(hi / step));
    lo = step * std::floor(lo / step);
    int lines = static_cast<int>(std::llround((hi - lo) / step));
    // A single step stands in the middle, as n - 1 would be zero.
    auto xOf = [&](double step) { return left + (n > 1 ? step / (n - 1) * pw : pw / 2); };
    // SVG's y grows downwards, so hi lands on the panel's top edge and lo on its bottom.
    auto yOf = [&](double v) { return top + meanH - (v - lo) / (hi - lo) * meanH; };
    double countTop = top + meanH + gap;
    auto yCount = [&](double c) { return countTop + countH - c / maxGauges * countH; };

    std::fprintf(f,
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%g\" height=\"%g\" viewBox=\"0 0 %g %g\" "
                 "font-family=\"sans-serif\" font-size=\"12\">\n",
                 W, H, W, H);
    std::fprintf(f, "<title>%s</title>\n<rect width=\"%g\" height=\"%g\" fill=\"white\"/>\n",
                 cells::xmlText(title.c_str()).c_str(), W, H);
    std::fprintf(f, "<text x=\"%g\" y=\"22\" font-size=\"15\">%s</text>\n", left,
                 cells::xmlText(title.c_str()).c_str());
    // Axes and grid lines of the means.
    for (int k = 0; k <= lines; ++k) {
        double v = lo + step * k;
        double y = yOf(v);
        std::fprintf(f,
                     "<line x1=\"%g\" y1=\"%s\" x2=\"%g\" y2=\"%s\" stroke=\"#ddd\"/>"
                     "<text x=\"%g\" y=\"%s\" text-anchor=\"end\">%s</text>\n",
                     left, num(y).c_str(), W - right, num(y).c_str(), left - 6, num(y + 4).c_str(),
                     label(v).c_str());
    }
    std::fprintf(
        f, "<text x=\"14\" y=\"%s\" transform=\"rotate(-90 14 %s)\" text-anchor=\"middle\">mean</text>\n",
        num(top + meanH / 2).c_str(), num(top + meanH / 2).c_str());
    // One column of pixels per bucket of steps: the lowest and highest mean
    // in it, so that a long series still shows its peaks.
    size_t columns = std::max<size_t>(1, std::min(n, static_cast<size_t>(pw)));
    for (size_t k = 0; k < nf; ++k) {
        std::string d;
        bool open = false;
        for (size_t c = 0; c < columns; ++c) {
            // With 2000 steps and 870 columns, column 3 takes steps 6 to 8. Column c ends where c
            // + 1 begins, so no step is lost or drawn twice.
            size_t s0 = c * n / columns, s1 = std::max(s0 + 1, (c + 1) * n / columns);
            float mn = INFINITY, mx = -INFINITY;
            for (size_t s = s0; s < s1 && s < n; ++s) {
                float m = means_[s * nf + k];
                if (std::isfinite(m)) mn = std::min(mn, m), mx = std::max(mx, m);
            }
            // No finite mean in this column: the path is broken, and the next value starts with M,
            // so that a gap isn't bridged by a line.
            if (!std::isfinite(mn)) {
                open = false;
                continue;
            }
            // The middle of the bucket: steps 6 to 8 are drawn at step 7.
            double x = xOf((s0 + s1 - 1) / 2.0);
            d += (open ? " L" : " M") + num(x) + " " + num(yOf(mx));
            if (mn != mx) d += " L" + num(x) + " " + num(yOf(mn));
            open = true;
        }
        std::fprintf(f, "<path d=\"%s\" fill=\"none\" stroke=\"%s\" stroke-width=\"1.2\"/>\n", d.c_str(),
                     kColours[k % 8]);
        // The legend has five names to a row: feature 6 is second in the second row, at x = 230, y
        // = 64.
        double lx = left + 10 + 150 * (k % 5), ly = top - 12 + 16 * (k / 5);
        std::fprintf(f,
                     "<line x1=\"%g\" y1=\"%g\" x2=\"%g\" y2=\"%g\" stroke=\"%s\" stroke-width=\"3\"/>"
                     "<text x=\"%g\" y=\"%g\">%s</text>\n",
                     lx, ly - 4, lx + 18, ly - 4, kColours[k % 8], lx + 24, ly,
                     cells::xmlText(features_[k].c_str()).c_str());
    }
    // How many gauges had a value: the fewest in each column.
    std::string d = "M" + num(left) + " " + num(yCount(0));
    // The outline starts on the base line, runs flat across each column at its count and returns
    // to the base line, so that Z closes a shape that can be filled.
    for (size_t c = 0; c < columns; ++c) {
        size_t s0 = c * n / columns, s1 = std::max(s0 + 1, (c + 1) * n / columns);
        int mn = maxGauges;
        for (size_t s = s0; s < s1 && s < n; ++s) mn = std::min(mn, gauges_[s]);
        // Columns are bars with a width here, not points as in xOf; a single step fills the whole
        // panel.
        double xa = n > 1 ? left + static_cast<double>(c) / columns * pw : left;
        double xb = n > 1 ? left + static_cast<double>(c + 1) / columns * pw : left + pw;
        d += " L" + num(xa) + " " + num(yCount(mn)) + " L" + num(xb) + " " + num(yCount(mn));
    }
    d += " L" + num(left + pw) + " " + num(yCount(0)) + " Z";
    std::fprintf(f, "<path d=\"%s\" fill=\"#e4e4e4\" stroke=\"#888\" stroke-width=\"0.8\"/>\n", d.c_str());
    for (int k : {0, 1}) {
        double c = k == 0 ? 0 : maxGauges;
        std::fprintf(f, "<text x=\"%g\" y=\"%s\" text-anchor=\"end\">%s</text>\n", left - 6,
                     num(yCount(c) + 4).c_str(), label(c).c_str());
    }
    std::fprintf(
        f, "<text x=\"14\" y=\"%s\" transform=\"rotate(-90 14 %s)\" text-anchor=\"middle\">gauges</text>\n",
        num(countTop + countH / 2).c_str(), num(countTop + countH / 2).c_str());
    // The time axis: a few steps' times as written.
    double axisY = countTop + countH;
    std::fprintf(f, "<line x1=\"%g\" y1=\"%s\" x2=\"%g\" y2=\"%s\" stroke=\"#444\"/>\n", left,
                 num(axisY).c_str(), W - right, num(axisY).c_str());
    // These are intervals, so at most seven times are written. Having no more than n - 1 keeps a
    // step from being labelled twice: n = 10 labels steps 0, 2, 3, 5, 6, 8 and 9.
    int ticks = n > 1 ? static_cast<int>(std::min<size_t>(6, n - 1)) : 0;
    for (int k = 0; k <= ticks && n > 0; ++k) {
        size_t s = ticks == 0 ? 0 : static_cast<size_t>(std::llround(static_cast<double>(n - 1) * k / ticks));
        double x = xOf(static_cast<double>(s));
        // The outer labels grow inwards from their ticks, so that long times don't run off the
        // picture.
        const char* anchor = k == 0 && ticks > 0 ? "start" : k == ticks && ticks > 0 ? "end" : "middle";
        std::fprintf(f,
                     "<line x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"#444\"/>"
                     "<text x=\"%s\" y=\"%s\" text-anchor=\"%s\">%s</text>\n",
                     num(x).c_str(), num(axisY).c_str(), num(x).c_str(), num(axisY + 5).c_str(),
                     num(x).c_str(), num(axisY + 20).c_str(), anchor,
                     cells::xmlText(times_[s].c_str()).c_str());
    }
    std::fputs("</svg>\n", f);
}

}  // namespace gis
