// The output guard: what a command may write, decided before it writes
// anything. Every file the command reads is protected together with the
// files that belong to it (a shapefile's .shx, .dbf, .prj, ... beside its
// .shp; a CSV's .csvt and .prj), and so is the archive a GDAL virtual path
// (/vsizip/a.zip/x.shp, CSV:x.txt) reads from. A file the command writes is
// then either
//   - a target the user named (-o FILE, --svg FILE), with the files its
//     format writes beside it: never a protected file, never a file with
//     several names (hard links: replacing it would part them, writing it in
//     place could leave it half written), and an existing file beside a new
//     target (x.prj for a new x.csv) only with overwrite; or
//   - another file the command writes (the kept run's PREFIX.txt and
//     PREFIX.out): never a protected file, an existing file only with
//     overwrite.
// Each file is then written under a temporary name and renamed (output.h;
// a layer of several files, tools/gis/layerout.h). A target reached through
// a symbolic link is replaced at the link's target (output.h). Every message
// is a plain sentence for the caller to print as "thiessen CMD: MESSAGE".
#ifndef THIESSEN_TOOLS_GUARD_TARGETS_H
#define THIESSEN_TOOLS_GUARD_TARGETS_H

#include <string>
#include <vector>

#include "guard/paths.h"

namespace fileguard {

class WritePlan {
  public:
    // overwrite: the user allowed existing files other than earlier outputs
    // of the same name to be replaced (--overwrite).
    explicit WritePlan(bool overwrite = false) : overwrite_(overwrite) {}

    // A file the command reads; role names it in messages ("POINTS file").
    void input(const std::string& path, const std::string& role);

    // Empty when the target path may be written, with the files of the
    // extensions in companions beside it (".shx", ".dbf" for a shapefile);
    // else why not. Nothing is created or changed.
    std::string target(const std::string& path, const std::vector<std::string>& companions = {});

    // Empty when the file path, which the command writes as what (for the
    // message: "the kept run's site file"), may be written; else why not.
    std::string extra(const std::string& path, const std::string& what);

    bool overwrite() const { return overwrite_; }
    // The protected files: the inputs and the files that belong to them.
    const std::vector<Input>& protectedFiles() const { return protected_; }

  private:
    std::string notWritten(const std::string& path, const std::string& what) const;
    bool overwrite_;
    std::vector<Input> protected_;
    std::vector<std::string> writes_;  // every file planned so far
};

// The files that belong to path beside it: the same name with another
// extension of a GIS format's companion files (.shp .shx .dbf .prj .cpg
// .qix .sbn .sbx .qpj .csvt .aux.xml, in lower or upper case), those that
// exist.
std::vector<std::string> companionsOf(const std::string& path);

// path without its extension (the last ".xyz" of its last component).
std::string stemOf(const std::string& path);

// The local file that path reads: path itself, or for a GDAL virtual path
// or a driver prefix (/vsizip/a.zip/x.shp, /vsigzip/x.gz, CSV:x.txt) the
// archive or file in it; empty when there is none (a URL, a missing file).
std::string localFileOf(const std::string& path);

// The file a symbolic link at path leads to (through every link), or path
// itself when it is no link; empty when a link leads nowhere.
std::string resolvedPath(const std::string& path);

}  // namespace fileguard

#endif
