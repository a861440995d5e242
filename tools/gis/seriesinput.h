// Reading a gauge time series from CSV, one time step at a time, in either
// layout: wide (the time, then one column per gauge; one row per step) or
// long (time, gauge, value; the rows of one step together).
#ifndef THIESSEN_TOOLS_GIS_SERIESINPUT_H
#define THIESSEN_TOOLS_GIS_SERIESINPUT_H

#include <cstdio>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace gis {

// A CSV file read record by record: fields separated by a comma (or by a
// semicolon or tab when the first line holds more of those than commas),
// quoted fields with "" for a quote (a line break inside quotes belongs to
// the field), LF or CRLF line ends, a UTF-8 byte-order mark ignored, blank
// lines skipped.
class CsvReader {
  public:
    CsvReader() = default;
    CsvReader(const CsvReader&) = delete;
    CsvReader& operator=(const CsvReader&) = delete;
    ~CsvReader();
    bool open(const std::string& path, std::string* error);
    // 1 with the next record's fields, 0 at the end, -1 with *error set.
    int next(std::vector<std::string>* fields, std::string* error);
    // Back to the start of the file (a regular file), to read it again.
    bool rewind(std::string* error);
    // The line on which the latest record began (1 for the first).
    long long line() const { return recordLine_; }
    char separator() const { return sep_; }

  private:
    int get();
    bool fill();
    FILE* f_ = nullptr;
    std::string path_;
    std::vector<char> buf_;
    size_t pos_ = 0, len_ = 0;
    bool eof_ = false;
    long long line_ = 1, recordLine_ = 0;
    char sep_ = ',';
};

struct SeriesOptions {
    std::string path;
    std::string timeColumn, gaugeColumn, valueColumn;  // empty: found by name
    std::vector<std::string> missing;                  // further texts that mean "no value"
    // A long file whose steps are spread over it is read in passes, each
    // gathering the rows of as many steps as hold about this many values.
    size_t valuesPerPass = size_t(1) << 20;
};

// One time step: the time as written and the gauges with a value.
struct SeriesStep {
    std::string time;
    long long line = 0;                          // where the step begins
    std::vector<std::pair<int, double>> values;  // (gauge, value), gauges as the lookup numbers them
};

class SeriesReader {
  public:
    // lookup gives a gauge's number (0, 1, ...) for its name in the series,
    // or -1 when GAUGES has no such gauge.
    using Lookup = std::function<int(const std::string&)>;

    // Opens the file and reads its header. False with *error set. A long
    // file is streamed when the rows of each step come together. A regular
    // file whose steps are spread over it is read once to find its steps
    // and check its rows, then again for each batch of steps, so that only
    // a batch's values are held; a pipe cannot be read twice and is refused.
    bool open(const SeriesOptions& opt, Lookup lookup, std::string* error);
    bool longLayout() const { return long_; }
    // A description of the columns for messages ("wide: 300 gauge columns").
    std::string layoutText() const;
    // 1 with the next step, 0 at the end, -1 with *error set.
    int next(SeriesStep* step, std::string* error);
    // Names in the series that GAUGES lacks, in order of first appearance;
    // those not yet taken by takeUnknown.
    std::vector<std::string> takeUnknown();
    // For each gauge number, whether the series names it.
    const std::vector<bool>& named() const { return named_; }

  private:
    bool isMissing(const std::string& field) const;
    // Reads field as a value; false with *error set.
    bool value(const std::string& field, const std::string& column, double* v, std::string* error) const;
    int nextWide(SeriesStep* step, std::string* error);
    int nextLong(SeriesStep* step, std::string* error);
    int gauge(const std::string& name);
    std::string where() const;

    CsvReader csv_;
    SeriesOptions opt_;
    Lookup lookup_;
    bool long_ = false;
    std::vector<std::string> header_, row_;
    size_t width_ = 0;
    int timeCol_ = 0, gaugeCol_ = -1, valueCol_ = -1;
    std::vector<int> columnGauge_;  // wide: the gauge of each column, -1 for none
    std::vector<double> missingNumbers_;
    std::vector<bool> named_;
    std::unordered_map<std::string, int> gaugeOf_;  // long: names seen, their gauge or -1
    std::unordered_set<std::string> unknownSeen_;
    std::vector<std::string> unknown_;
    size_t unknownTaken_ = 0;
    // Long layout: the row read ahead, the times of earlier steps, and for
    // each gauge the step counter and line of its latest value.
    bool havePending_ = false, ended_ = false;
    std::unordered_map<std::string, long long> pastTimes_;
    // A long file whose steps are spread over it: every step's time, first
    // line and number of rows, the order the steps are handed out in, and
    // the batch of steps read last.
    bool spread_ = false;
    std::unordered_map<std::string, size_t> stepOf_;
    std::vector<std::string> spreadTime_;
    std::vector<long long> spreadLine_;
    std::vector<size_t> rowsOf_, order_;
    size_t nextOrder_ = 0;
    std::vector<SeriesStep> batch_;
    size_t nextInBatch_ = 0;
    bool grouped(std::string* error);
    bool scanSpread(std::string* error);
    bool readBatch(std::string* error);
    std::vector<long long> gaugeStep_, gaugeLine_;
    long long steps_ = 0;
};

}  // namespace gis

#endif
