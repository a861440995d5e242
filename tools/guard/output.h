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
    // (".NAME.tmp-PID-N"). A symbolic link to a regular file is replaced at
    // its target: the temporary file is made beside the file it leads to and
    // renamed over that file, so the link stays and a failure leaves the old
    // file whole. When finalPath exists and is neither a plain regular file
    // nor such a link (a device such as /dev/null, a pipe, a file with several
    // hard links) it plans to write finalPath itself, since a rename would
    // replace the device or part the links. False with *error set (strerror)
    // when the temporary file cannot be created.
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
    std::string replaced_;  // what the temporary file is renamed over: finalPath or its link's target
    Temporary temp_;
    FILE* stream_ = nullptr;
    int mode_ = -1;  // permissions of the file that the output replaces
};

// Why writing the file at path failed, found by writing to it again: the
// system's reason (strerror: "No space left on device", "File too large"),
// or empty when the write succeeds now. On a disk that was full the failed
// output has been emptied, so the probe writes as much as the disk had free
// then (the free space now, up to 256 MiB) or up to a file-size limit,
// whichever is more, and 64 KiB beyond. The file is emptied afterwards.
std::string writeFailureReason(const std::string& path);

}  // namespace fileguard

#endif
