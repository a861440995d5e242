// Checks of a command's input and output paths before anything is written.
// Every message is a plain sentence without a program-name prefix, for the
// caller to print as "thiessen: MESSAGE".
#ifndef THIESSEN_TOOLS_GUARD_PATHS_H
#define THIESSEN_TOOLS_GUARD_PATHS_H

#include <string>
#include <utility>
#include <vector>

namespace fileguard {

struct Input {
    Input(std::string p, std::string r, std::string o = "")
        : path(std::move(p)), role(std::move(r)), of(std::move(o)) {}
    std::string path;
    std::string role;  // what the file is, as the message names it: "site file", "run output"
    std::string of;    // for a file that belongs to another: whose ("POINTS file g.shp"), else empty
};

// The input as a message names a file spelt path that is it: "the site
// file", "the site file s.txt" when path is another spelling or a link, "the
// companion file g.dbf of the POINTS file g.shp".
std::string named(const Input& in, const std::string& path);

// Empty when out may be written; otherwise why not. Refused: out is a
// directory; out is one of the inputs (same file by identity, through links
// or other spellings too); out exists and reads as a site file
// (readsAsSiteFile); out exists and cannot be written (strerror); its folder
// does not exist, is not a folder, or cannot be written in (strerror).
// Nothing is created or changed. An Input is {path, role}, e.g.
// {"s.txt", "site file"}; the role names it in the message ("the output
// s.txt is the site file ...").
std::string checkOutput(const std::string& out, const std::vector<Input>& inputs);

// Empty when in exists, is not a directory and, if it is a regular file, can
// be opened for reading; otherwise why not ("cannot open the site file s.txt:
// No such file or directory"). A pipe or device is not opened, since opening
// it may consume what it delivers.
std::string checkInput(const std::string& in, const char* role);

// The folder that holds path ("." for a bare name).
std::string folderOf(const std::string& path);

}  // namespace fileguard

#endif
