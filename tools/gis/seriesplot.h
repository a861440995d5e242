// The picture of a series' means: each area feature's mean over the time
// steps, and below it how many gauges had a value, as SVG.
#ifndef THIESSEN_TOOLS_GIS_SERIESPLOT_H
#define THIESSEN_TOOLS_GIS_SERIESPLOT_H

#include <cstdio>
#include <string>
#include <vector>

namespace gis {

// The means of one step, gathered for the picture: it is drawn at the end,
// so it holds a few numbers per step (the output's own size).
class SeriesPlot {
  public:
    explicit SeriesPlot(std::vector<std::string> features) : features_(std::move(features)) {}
    // means: one per feature, NaN where there is none.
    void add(const std::string& time, const std::vector<double>& means, int gauges);
    // Writes the SVG; title names the series.
    void write(FILE* f, const std::string& title) const;

  private:
    std::vector<std::string> features_;
    std::vector<std::string> times_;
    std::vector<float> means_;  // step-major
    std::vector<int> gauges_;
};

}  // namespace gis

#endif
