// Files and folders removed when the process is ended by a signal (SIGINT,
// SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ; on Windows SIGINT and SIGTERM), so that an
// interrupted command leaves no temporary file or folder behind. One table
// for the whole process: the handlers are installed once, with sigaction,
// and after the removal the signal goes on to the handler that was in place
// before (the default one ends the process); a signal the process ignores
// stays ignored. The removal uses only async-signal-safe calls.
#ifndef THIESSEN_TOOLS_GUARD_CLEANUP_H
#define THIESSEN_TOOLS_GUARD_CLEANUP_H

#include <string>

#if !defined(_WIN32)
#include <signal.h>
#endif

namespace fileguard {

// Removes the file path if a signal arrives before release; returns a slot,
// or -1 when none is free or the path is too long (the file is then only
// removed by its owner).
int holdFile(const std::string& path);

// Removes the folder path and the files in it (not folders in it) if a
// signal arrives before release; a slot or -1 as for holdFile.
int holdFolder(const std::string& path);

// The slot's file or folder is no longer removed on a signal; -1 is ignored.
void release(int slot);

// While one exists, the signals above wait (blocked) until it is destroyed:
// for the few renames that replace several files, so that a signal finds
// either all of them old or all new. Does nothing on Windows.
class SignalHold {
  public:
    SignalHold();
    ~SignalHold();
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;

  private:
#if !defined(_WIN32)
    sigset_t previous_;
#endif
};

}  // namespace fileguard

#endif
