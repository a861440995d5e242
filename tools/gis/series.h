// thiessen series: catchment means of gauge time series with the Thiessen
// weights of the gauges that have a value at each time step.
#ifndef THIESSEN_TOOLS_GIS_SERIES_H
#define THIESSEN_TOOLS_GIS_SERIES_H

namespace gis {

// thiessen series GAUGES AREA SERIES.csv [-o MEANS.csv] [--id FIELD] ...
// argv[0] is "series". Returns the process exit status.
int seriesMain(int argc, char** argv);

}  // namespace gis

#endif
