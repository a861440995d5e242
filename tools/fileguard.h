// File safety for the host's commands: checks an output path before anything
// is written to it, and writes an output under a temporary name beside it,
// renamed over the real name only when the output is complete.
//
// API (namespace fileguard; every message is a plain sentence without a
// program-name prefix, for the caller to print as "thiessen: MESSAGE"):
//
//   std::string checkOutput(const std::string& out, const std::vector<Input>& inputs)
//       Empty when out may be written; otherwise why not. Refused: out is a
//       directory; out is one of the inputs (same file by identity, through
//       links or other spellings too); out exists and reads as a site file
//       (readsAsSiteFile); out exists and cannot be written (strerror); its
//       folder does not exist, is not a folder, or cannot be written in
//       (strerror). Nothing is created or changed. An Input is
//       {path, role}, e.g. {"s.txt", "site file"}; the role names it in the
//       message ("the output s.txt is the site file ...").
//
//   std::string checkInput(const std::string& in, const char* role)
//       Empty when in exists, is not a directory and, if it is a regular
//       file, can be opened for reading; otherwise why not ("cannot open the
//       site file s.txt: No such file or directory"). A pipe or device is not
//       opened, since opening it may consume what it delivers.
//
//   bool readsAsSiteFile(const std::string& path)
//       True when the file at path exists, is a regular file, its first line
//       is a site-file header (a boundary type and the numbers that type
//       needs) and no line of it is a run's output line (an edge line
//       "ID<tab>X.XXXXXX<tab>Y.YYYYYY" or a hull line "ID"). The check
//       errs towards true: it accepts somewhat more headers than the reader
//       does, so a site file is never taken for something that may be
//       overwritten.
//
//   class Temporary: a new, empty file with a unique name, removed by
//       remove() or the destructor (and on a signal, see below).
//       bool create(const std::string& besidePath, std::string* error)
//           Creates ".NAME.tmp-PID-N" in the folder of besidePath (NAME its
//           last component); false with *error set (strerror) on failure.
//       const std::string& path() const; void remove(); void keep()
//           keep() forgets the file without removing it (it was renamed).
//
//   class Output: one output file written through a temporary name.
//       bool begin(const std::string& finalPath, std::string* error)
//           Creates an empty temporary file in the folder of finalPath
//           (".NAME.tmp-PID-N"), or, when finalPath exists and is not a
//           plain regular file (a device such as /dev/null, a pipe, a
//           symbolic link, a file with several hard links), plans to write
//           finalPath itself, since a rename would replace the device or
//           link. False with *error set (strerror) when the temporary file
//           cannot be created.
//       const std::string& path() const
//           Where to write: the temporary file, or finalPath itself.
//       FILE* open(const char* mode, std::string* error)
//           fopen(path(), mode) for callers that write a stream; the stream
//           stays the caller's to write, and commit() closes it.
//       bool commit(std::string* error)
//           Closes the stream opened by open() (a failed close is an
//           error), gives the temporary file the permissions of the file it
//           replaces, and renames it over finalPath. False with *error set
//           (strerror) on failure; the temporary file is then removed and
//           finalPath left as it was.
//       void abandon()
//           Closes and removes the temporary file; finalPath is untouched.
//           The destructor abandons an output that was not committed.
//       A temporary file still present when the process receives SIGINT,
//       SIGTERM, SIGHUP or SIGPIPE is removed before the process ends (on
//       POSIX systems; on Windows on Ctrl-C through SIGINT).
//
// Builds for POSIX systems and for Windows (mingw-w64); on Windows the
// rename is MoveFileEx with replacement, and paths are narrow (ANSI) strings.
#ifndef THIESSEN_TOOLS_FILEGUARD_H
#define THIESSEN_TOOLS_FILEGUARD_H

#include <cstdio>
#include <string>
#include <vector>

namespace fileguard {

struct Input {
    std::string path;
    std::string role;  // what the file is, as the message names it: "site file", "run output"
};

std::string checkOutput(const std::string& out, const std::vector<Input>& inputs);
std::string checkInput(const std::string& in, const char* role);
bool readsAsSiteFile(const std::string& path);

// The folder that holds path ("." for a bare name).
std::string folderOf(const std::string& path);

class Temporary {
  public:
    Temporary() = default;
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary() { remove(); }

    bool create(const std::string& besidePath, std::string* error);
    const std::string& path() const { return path_; }
    bool exists() const { return !path_.empty(); }
    void remove();
    void keep();

  private:
    std::string path_;
    int slot_ = -1;  // entry in the list of temporary files removed on a signal
};

class Output {
  public:
    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() { abandon(); }

    bool begin(const std::string& finalPath, std::string* error);
    const std::string& path() const { return temp_.exists() ? temp_.path() : final_; }
    bool temporary() const { return temp_.exists(); }
    FILE* open(const char* mode, std::string* error);
    bool commit(std::string* error);
    void abandon();

  private:
    std::string final_;
    Temporary temp_;
    FILE* stream_ = nullptr;
    int mode_ = -1;  // permissions of the file that the output replaces
};

}  // namespace fileguard

#endif
