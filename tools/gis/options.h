// The command lines of thiessen cells and thiessen weights.
#ifndef THIESSEN_TOOLS_GIS_OPTIONS_H
#define THIESSEN_TOOLS_GIS_OPTIONS_H

#include <string>
#include <vector>

namespace gis {

struct Options {
    std::vector<std::string> files;
    std::string output, clip, layer, areaLayer, idField, areaField, keepRun;
    std::string crs;  // --crs: the system of an input that has none
    std::vector<std::string> openOptions;
    bool overwrite = false;  // --overwrite: an existing file with other contents may be replaced
    bool haveBuffer = false;
    double buffer = 0;
    // Points in longitude and latitude: cells in degrees instead of on the
    // sphere, and the greatest distance between a cell's arc and its line.
    bool planar = false;
    double densify = 10;
};

// Parses the command line of thiessen weights (weights true) or thiessen
// cells; returns -1 to go on, else the exit status (usage and help printed).
int parseOptions(int argc, char** argv, bool weights, Options* o);

}  // namespace gis

#endif
