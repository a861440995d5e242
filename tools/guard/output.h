// Outputs written under a temporary name beside their final name and renamed
// over it only when complete. Builds for POSIX systems and for Windows
// (mingw-w64); on Windows the rename is MoveFileEx with replacement, and
// paths are narrow (ANSI) strings.
#ifndef THIESSEN_TOOLS_GUARD_OUTPUT_H
#define THIESSEN_TOOLS_GUARD_OUTPUT_H

#include <cstdio>
#include <string>

namespace fileguard {

// A new, empty file with a unique name, removed by remove() or the
// destructor, and on a signal (cleanup.h) while it exists.
class Temporary {
  public:
    Temporary() = default;
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary() { remove(); }

    // Creates ".NAME.tmp-PID-N" in the folder of besidePath (NAME its last
    // component); false with *error set (strerror) on failure.
    bool create(const std::string& besidePath, std::string* error);
    const std::string& path() const { return path_; }
    bool exists() const { return !path_.empty(); }
    void remove();
    // Forgets the file without removing it (it was renamed).
    void keep();

  private:
    std::string path_;
    int slot_ = -1;  // entry in the table of files removed on a signal
};

// One output file written through a temporary name.
class Output {
  public:
    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() { abandon(); }

    // Creates an empty temporary file in the folder of finalPath
    // (".NAME.tmp-PID-N"), or, when finalPath exists and is not a plain
    // regular file (a device such as /dev/null, a pipe, a symbolic link, a
    // file with several hard links), plans to write finalPath itself, since a
    // rename would replace the device or link. False with *error set
    // (strerror) when the temporary file cannot be created.
    bool begin(const std::string& finalPath, std::string* error);
    // Where to write: the temporary file, or finalPath itself.
    const std::string& path() const { return temp_.exists() ? temp_.path() : final_; }
    bool temporary() const { return temp_.exists(); }
    // fopen(path(), mode) for callers that write a stream; the stream stays
    // the caller's to write, and commit() closes it.
    FILE* open(const char* mode, std::string* error);
    // Closes the stream opened by open() (a failed close is an error), gives
    // the temporary file the permissions of the file it replaces, and renames
    // it over finalPath. False with *error set (strerror) on failure; the
    // temporary file is then removed and finalPath left as it was.
    bool commit(std::string* error);
    // Closes and removes the temporary file; finalPath is untouched. The
    // destructor abandons an output that was not committed.
    void abandon();

  private:
    std::string final_;
    Temporary temp_;
    FILE* stream_ = nullptr;
    int mode_ = -1;  // permissions of the file that the output replaces
};

}  // namespace fileguard

#endif
