// Writing the GIS commands' layers: the format a file name implies, and a
// dataset written in a temporary folder beside its final name and moved
// there only when it is complete, so that nothing half-written is ever left
// under the output name. A format may write several files (a shapefile's
// .shp, .shx, .dbf, .prj, .cpg), hence a folder rather than one temporary
// file as tools/fileguard.h makes.
#ifndef THIESSEN_TOOLS_GIS_LAYEROUT_H
#define THIESSEN_TOOLS_GIS_LAYEROUT_H

#include <string>
#include <vector>

#include "gis/gdalutil.h"

namespace gis {

// The GDAL driver for the output name's extension: .gpkg GPKG, .shp ESRI
// Shapefile, .geojson and .json GeoJSON, .fgb FlatGeobuf, .csv CSV. Empty,
// with *error set, for any other name.
std::string driverFor(const std::string& path, std::string* error);

class LayerOutput {
  public:
    LayerOutput() = default;
    LayerOutput(const LayerOutput&) = delete;
    LayerOutput& operator=(const LayerOutput&) = delete;
    ~LayerOutput() { abandon(); }

    // Creates the dataset in a temporary folder beside finalPath.
    bool begin(const std::string& finalPath, const std::string& driver, std::string* error);
    GDALDatasetH dataset() const { return ds_; }
    const std::string& driver() const { return driver_; }
    // Layer creation options that make the format hold what the commands write.
    std::vector<std::string> layerOptions() const;
    // Closes the dataset and moves its files to the final name, replacing the
    // files of an earlier output of that name all together or none of them.
    bool commit(std::string* error);
    // Closes and removes everything written.
    void abandon();

  private:
    std::string final_, base_, folder_, temp_, driver_;  // base_: final_ or the file its link leads to
    GDALDatasetH ds_ = nullptr;
    int slot_ = -1;  // the temporary folder's entry in the list removed on a signal
};

}  // namespace gis

#endif
