// Output formats and outputs written through a temporary name.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "fileguard.h"
#include "gis/layerout.h"

namespace gis {

namespace {

std::string extensionOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string e = path.substr(dot);
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

std::string baseOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string stemOf(const std::string& path) {
    std::string b = baseOf(path);
    size_t dot = b.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? b : b.substr(0, dot);
}

void removeTree(const std::string& dir) {
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                std::remove((dir + "/" + e->d_name).c_str());
        closedir(d);
    }
    rmdir(dir.c_str());
}

}  // namespace

std::string driverFor(const std::string& path, std::string* error) {
    std::string e = extensionOf(path);
    if (e == ".gpkg") return "GPKG";
    if (e == ".shp") return "ESRI Shapefile";
    if (e == ".geojson" || e == ".json") return "GeoJSON";
    if (e == ".fgb") return "FlatGeobuf";
    if (e == ".csv") return "CSV";
    *error = "cannot tell the format of " + path +
             " from its name: end it in .gpkg, .shp, .geojson, .json, .fgb or .csv";
    return "";
}

bool LayerOutput::begin(const std::string& finalPath, const std::string& driver, std::string* error) {
    final_ = finalPath;
    // A symbolic link is replaced at the file it leads to, and stays a link.
    base_ = fileguard::resolvedPath(finalPath);
    if (base_.empty()) base_ = finalPath;
    folder_ = fileguard::folderOf(base_);
    driver_ = driver;
    std::string pattern = folder_ + "/." + baseOf(base_) + ".tmp-" + std::to_string(getpid()) + "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
        *error = "cannot write " + finalPath + ": cannot create a temporary folder in " + folder_ + " (" +
                 std::strerror(errno) + ")";
        return false;
    }
    temp_ = buf.data();
    slot_ = fileguard::holdFolder(temp_);
    GDALDriverH drv = GDALGetDriverByName(driver.c_str());
    if (drv == nullptr) {
        *error = "cannot write " + finalPath + ": this GDAL has no " + driver + " driver";
        abandon();
        return false;
    }
    lastGdalError();
    ds_ = GDALCreate(drv, (temp_ + "/" + baseOf(base_)).c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    if (ds_ == nullptr) {
        *error = "cannot write " + finalPath + ": " + lastGdalError();
        abandon();
        return false;
    }
    return true;
}

std::vector<std::string> LayerOutput::layerOptions() const {
    if (driver_ == "CSV") return {"GEOMETRY=AS_WKT", "CREATE_CSVT=YES"};
    // A .cpg file saying UTF-8, so that names with accents read back alike.
    if (driver_ == "ESRI Shapefile") return {"ENCODING=UTF-8"};
    // FlatGeobuf writes the features to a temporary file and sorts them
    // into the file with its spatial index when it is closed: that file is
    // held in memory (about as large as the output), which is faster than
    // writing and reading it back from the disk.
    if (driver_ == "FlatGeobuf") return {"TEMPORARY_DIR=/vsimem/"};
    return {};
}

bool LayerOutput::commit(std::string* error) {
    lastGdalError();
    GDALClose(ds_);
    ds_ = nullptr;
    std::string why = lastGdalError();
    if (!why.empty()) {
        *error = "writing " + final_ + " failed: " + why;
        abandon();
        return false;
    }
    std::vector<std::string> names;
    if (DIR* d = opendir(temp_.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    // The main file last, so that it appears only with its companions.
    std::string base = baseOf(base_);
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == base) std::swap(names[i], names.back());
    if (names.empty() || names.back() != base) {
        *error = "writing " + final_ + " failed: GDAL wrote no file of that name";
        abandon();
        return false;
    }
    // The files of the earlier output of this name: those written now, and
    // the companions of an earlier shapefile that describe the old contents
    // and are not written now.
    std::vector<std::string> old = names;
    if (driver_ == "ESRI Shapefile") {
        const char* companions[] = {".shx", ".dbf", ".prj", ".cpg", ".qix", ".sbn", ".sbx", ".qpj"};
        for (const char* c : companions) {
            std::string n = stemOf(base_) + c;
            bool written = false;
            for (const std::string& w : names) written = written || strcasecmp(w.c_str(), n.c_str()) == 0;
            if (!written) old.push_back(n);
        }
    }
    // The new files get the permissions of the files they replace (a new
    // companion those of the earlier main file), so that replacing a private
    // file does not make it readable to others.
    struct stat mainSt;
    bool hadMain = stat(base_.c_str(), &mainSt) == 0 && S_ISREG(mainSt.st_mode);
    for (const std::string& n : names) {
        struct stat st;
        if (stat((folder_ + "/" + n).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            (void)chmod((temp_ + "/" + n).c_str(), st.st_mode & 07777);
        else if (hadMain)
            (void)chmod((temp_ + "/" + n).c_str(), mainSt.st_mode & 07777);
    }
    // The earlier output is moved aside into the temporary folder, then the
    // new files in; any failure moves everything back, so the target is
    // replaced whole or left as it was. Signals wait meanwhile.
    fileguard::SignalHold hold;
    std::vector<std::string> movedAside, movedIn;
    auto aside = [&](const std::string& n) { return temp_ + "/.old-" + n; };
    auto undo = [&]() {
        for (const std::string& n : movedIn) std::remove((folder_ + "/" + n).c_str());
        for (const std::string& n : movedAside) std::rename(aside(n).c_str(), (folder_ + "/" + n).c_str());
    };
    for (const std::string& n : old) {
        struct stat st;
        if (lstat((folder_ + "/" + n).c_str(), &st) != 0) continue;
        if (std::rename((folder_ + "/" + n).c_str(), aside(n).c_str()) != 0) {
            *error = "cannot replace " + folder_ + "/" + n + ": " + std::strerror(errno) + "; " + final_ +
                     " was left as it was";
            undo();
            abandon();
            return false;
        }
        movedAside.push_back(n);
    }
    for (const std::string& n : names) {
        if (std::rename((temp_ + "/" + n).c_str(), (folder_ + "/" + n).c_str()) != 0) {
            *error = "cannot move " + n + " into " + folder_ + ": " + std::strerror(errno) + "; " + final_ +
                     " was left as it was";
            undo();
            abandon();
            return false;
        }
        movedIn.push_back(n);
    }
    removeTree(temp_);
    temp_.clear();
    fileguard::release(slot_);
    slot_ = -1;
    return true;
}

void LayerOutput::abandon() {
    if (ds_ != nullptr) {
        GDALClose(ds_);
        ds_ = nullptr;
    }
    if (!temp_.empty()) removeTree(temp_);
    temp_.clear();
    fileguard::release(slot_);
    slot_ = -1;
}

}  // namespace gis
