// Helpers shared by the tests: scratch files and whole runs.
#ifndef THIESSEN_TESTUTIL_H
#define THIESSEN_TESTUTIL_H

#include <string>
#include <vector>

namespace tpe {
struct Run;
}

namespace testutil {

// A scratch folder of this test process, created on first use.
const std::string& scratchDir();
// A path in the scratch folder.
std::string scratchPath(const std::string& name);
// Writes bytes to a file; returns its path.
std::string writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
// Runs tpeThiessenRun on a site file holding text; returns the output.
std::string runOn(const std::string& text, int* result = nullptr);
// The same run as the entry point's, on a run the caller set up (tuning,
// policies); the run can be used again.
std::string runOn(tpe::Run& run, const std::string& text, int* result = nullptr);
// Path of a fixture file in tests/fixtures.
std::string fixture(const std::string& name);
// Splits text into lines (without their line feeds).
std::vector<std::string> lines(const std::string& text);

}  // namespace testutil

#endif
