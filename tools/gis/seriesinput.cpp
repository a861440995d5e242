// The series file: CSV records, the two layouts, missing values.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>

#include "gis/seriesinput.h"

namespace gis {

namespace {

// The read buffer, 1 MiB (1 << 20). Only the first buffer is looked at when the separator is
// chosen, so a smaller size also shortens the part of the header line that is counted.
constexpr size_t kBuffer = 1 << 20;

// Only spaces and tabs are cut, and only at the ends; a text of nothing else becomes empty, which
// isMissing then takes as no value.
std::string trimmed(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
    return s.substr(a, b - a);
}

// Equality without regard to case, so a header "Time" or "VALUE" is found and "na" counts as
// missing. Gauge names are not compared this way: "A1" and "a1" remain two names.
bool same(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// A decimal number, all of text (an optional sign, no spaces).
bool number(const std::string& text, double* v) {
    const char* p = text.c_str();
    const char* end = p + text.size();
    // std::from_chars takes a minus sign but no plus, so the plus is stepped over first; a lone
    // "+" is then refused as empty.
    if (p < end && *p == '+') ++p;
    if (p == end) return false;
    std::from_chars_result r = std::from_chars(p, end, *v);
    // The end must be reached as well: "12mm" parses as 12 but stops at the "m", so it is no
    // number. A value out of the range of double fails through ec.
    return r.ec == std::errc() && r.ptr == end;
}

bool oneOf(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (same(name, n)) return true;
    return false;
}

}  // namespace

CsvReader::~CsvReader() {
    if (f_ != nullptr) std::fclose(f_);
}

// Replaces the whole buffer, so it may be called only when every byte has been used. Once a read
// gives nothing, eof_ stops further reads until rewind. A read error looks the same as the end
// here; callers tell them apart with ferror.
bool CsvReader::fill() {
    if (eof_) return false;
    len_ = std::fread(buf_.data(), 1, buf_.size(), f_);
    pos_ = 0;
    if (len_ == 0) eof_ = true;
    return len_ > 0;
}

int CsvReader::get() {
    if (pos_ >= len_ && !fill()) return EOF;
    // The cast keeps bytes from 0x80 up positive, so that none of them can be taken for EOF.
    return static_cast<unsigned char>(buf_[pos_++]);
}

// Puts the reader back as open left it, past a byte-order mark, with the separator kept. line_
// starts at 1 again, so messages from a later pass name the same lines as the first.
bool CsvReader::rewind(std::string* error) {
    std::clearerr(f_);
    if (std::fseek(f_, 0, SEEK_SET) != 0) {
        *error = "cannot read the series " + path_ + " again: " + std::strerror(errno);
        return false;
    }
    pos_ = len_ = 0;
    eof_ = false;
    line_ = 1;
    recordLine_ = 0;
    fill();
    if (std::ferror(f_)) {
        *error = "cannot read the series " + path_ + " again: " + std::strerror(errno);
        return false;
    }
    if (len_ >= 3 && std::memcmp(buf_.data(), "\xEF\xBB\xBF", 3) == 0) pos_ = 3;
    return true;
}

bool CsvReader::open(const std::string& path, std::string* error) {
    path_ = path;
    f_ = std::fopen(path.c_str(), "rb");
    if (f_ == nullptr) {
        *error = "cannot open the series " + path + ": " + std::strerror(errno);
        return false;
    }
    // The buffer must have its size before the first fill, since fill reads as many bytes as it
    // holds.
    buf_.resize(kBuffer);
    fill();
    if (std::ferror(f_)) {
        *error = "cannot read the series " + path + ": " + std::strerror(errno);
        return false;
    }
    if (len_ >= 3 && std::memcmp(buf_.data(), "\xEF\xBB\xBF", 3) == 0) pos_ = 3;
    // The separator: the commonest of comma, semicolon and tab on the first
    // line, outside quotes; a comma when there is none.
    size_t counts[3] = {0, 0, 0};
    bool quoted = false;
    // A line break inside quotes does not end the header, so the count goes on past it. A doubled
    // quote flips the state twice and leaves it unchanged.
    for (size_t i = pos_; i < len_ && (quoted || (buf_[i] != '\n' && buf_[i] != '\r')); ++i) {
        char c = buf_[i];
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == ',') ++counts[0];
        if (c == ';') ++counts[1];
        if (c == '\t') ++counts[2];
    }
    // Ties go to the comma first, then to the semicolon. With one comma and two semicolons the
    // semicolon wins; with two semicolons and two tabs and no comma it is the semicolon again.
    if (counts[1] > counts[0] && counts[1] >= counts[2]) sep_ = ';';
    if (counts[2] > counts[0] && counts[2] > counts[1]) sep_ = '\t';
    return true;
}

// Works through the input one character at a time with c as the character in hand. The caller's
// vector and its strings are reused from record to record, which saves allocations; fields are
// cleared as they are begun.
int CsvReader::next(std::vector<std::string>* fields, std::string* error) {
    for (;;) {
        // Taken before the record is read, so a record whose quoted field spans lines is reported
        // by its first line. Each blank line passed over sets it anew.
        recordLine_ = line_;
        size_t k = 0;
        auto field = [&]() -> std::string& {
            if (fields->size() <= k) fields->resize(k + 1);
            return (*fields)[k];
        };
        field().clear();
        int c = get();
        // EOF before any character means there is no further record. A last line without a line
        // end still has characters, so it is returned as a record first and the end is told by the
        // following call.
        if (c == EOF) {
            if (std::ferror(f_)) {
                *error = "reading the series " + path_ + " failed: " + std::strerror(errno);
                return -1;
            }
            return 0;
        }
        bool any = false;
        for (;;) {
            if (c == EOF) break;
            if (c == '\n') {
                ++line_;
                break;
            }
            if (c == '\r') {
                int d = get();
                // The character read ahead is given back. This works even if get has just refilled
                // the buffer, because pos_ is then 1 and goes back to 0.
                if (d != '\n' && d != EOF) --pos_;  // a lone CR ends the line too
                ++line_;
                break;
            }
            any = true;
            // A quote opens a quoted field only where nothing has been gathered yet; in 5"x it is
            // an ordinary character. Separators and line breaks lose their meaning until the
            // closing quote.
            if (c == '"' && field().empty()) {
                // A quoted field, up to the closing quote.
                for (;;) {
                    c = get();
                    if (c == EOF) {
                        *error = path_ + " line " + std::to_string(recordLine_) +
                                 ": a quoted field is not closed before the end of the file";
                        return -1;
                    }
                    if (c == '"') {
                        int d = get();
                        if (d == '"') {
                            field() += '"';
                            continue;
                        }
                        // The character after the closing quote becomes the one in hand, and the
                        // outer loop treats it as usual: a separator, a line end, EOF or more text
                        // for the same field.
                        c = d;
                        break;
                    }
                    if (c == '\n') ++line_;
                    field() += static_cast<char>(c);
                }
                continue;
            }
            if (c == sep_) {
                ++k;
                field().clear();
            } else {
                field() += static_cast<char>(c);
            }
            c = get();
        }
        // Only a line without a single character is blank. A line of spaces, or of separators
        // alone, is a record and is returned.
        if (!any) continue;  // a blank line
        // Drops the fields left from a longer earlier record, so that size() is the true field
        // count that callers compare with the header's.
        fields->resize(k + 1);
        return 1;
    }
}

// Reads the header, finds the columns and settles on one of three ways for next: wide, long and
// streamed, or long and spread. Expects *error to be empty on entry, because after grouped an
// empty text is what tells spread steps from a failure.
bool SeriesReader::open(const SeriesOptions& opt, Lookup lookup, std::string* error) {
    opt_ = opt;
    lookup_ = std::move(lookup);
    if (!csv_.open(opt.path, error)) return false;
    int r = csv_.next(&header_, error);
    if (r < 0) return false;
    if (r == 0) {
        *error = opt.path + " is empty: it needs a header line (time and gauge columns, or time,gauge,value)";
        return false;
    }
    for (std::string& h : header_) h = trimmed(h);
    width_ = header_.size();
    // Missing texts that are numbers are also kept as numbers, so that "-999" covers "-999.0" in
    // the file as well. isMissing still compares the texts themselves.
    for (const std::string& m : opt.missing) {
        double v;
        if (number(trimmed(m), &v)) missingNumbers_.push_back(v);
    }
    // Finds a column by the given name, or by the usual names when none is given; the leftmost
    // match wins. Finding nothing is an error only for a name that was given; otherwise col stays
    // -1 and the layout is decided from that.
    auto find = [&](const std::string& given, const char* option, std::initializer_list<const char*> names,
                    int* col) {
        *col = -1;
        for (size_t i = 0; i < width_; ++i)
            if (given.empty() ? oneOf(header_[i], names) : same(header_[i], given.c_str())) {
                *col = static_cast<int>(i);
                break;
            }
        if (*col < 0 && !given.empty()) {
            *error = opt.path + " has no column '" + given + "' (" + option + ")";
            return false;
        }
        return true;
    };
    if (!find(opt.gaugeColumn, "--gauge-column", {"gauge", "station", "id", "gauge_id", "station_id"},
              &gaugeCol_) ||
        !find(opt.valueColumn, "--value-column", {"value"}, &valueCol_) ||
        !find(opt.timeColumn, "--time-column", {"time", "date", "datetime", "timestamp"}, &timeCol_))
        return false;
    // Naming a gauge or value column asks for the long layout, so failing to find the other one is
    // an error rather than a reason to read the file as wide.
    bool forced = !opt.gaugeColumn.empty() || !opt.valueColumn.empty();
    long_ = gaugeCol_ >= 0 && valueCol_ >= 0;
    if (forced && !long_) {
        *error = opt.path + ": the long layout needs a gauge column and a value column; " +
                 (gaugeCol_ < 0 ? "no gauge column (gauge, station, id) was found"
                                : "no value column (value) was found");
        return false;
    }
    if (long_) {
        if (timeCol_ < 0) {
            *error = opt.path + ": no time column (time, date) among " + std::to_string(width_) +
                     " columns; name it with --time-column";
            return false;
        }
        // Options can point two roles at the same column, which would make each row's gauge or
        // time double as its value.
        if (timeCol_ == gaugeCol_ || timeCol_ == valueCol_ || gaugeCol_ == valueCol_) {
            *error = opt.path + ": the time, gauge and value columns must be three different columns";
            return false;
        }
        struct stat st;
        // Only a regular file is checked, since grouped opens the path a second time and would use
        // up a pipe's data. Anything else is streamed, and nextLong refuses it if a time comes
        // back.
        if (::stat(opt.path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !grouped(error)) {
            if (!error->empty()) return false;
            spread_ = true;
            return scanSpread(error);
        }
        return true;
    }
    // Wide: the time column (the first unless named), every other column a gauge.
    if (!opt.timeColumn.empty()) {
        // found above
    } else {
        // Without the option the first column is the time whatever it is called, even if find has
        // matched a later one by name.
        timeCol_ = 0;
    }
    if (width_ < 2) {
        *error = opt.path +
                 ": the header has one column; the wide layout needs the time and a column per "
                 "gauge, the long layout the columns time,gauge,value";
        return false;
    }
    // The -1 stays for the time column and for gauges the lookup does not know; nextWide passes
    // over both without parsing their fields.
    columnGauge_.assign(width_, -1);
    std::unordered_map<std::string, size_t> seen;
    for (size_t i = 0; i < width_; ++i) {
        if (static_cast<int>(i) == timeCol_) continue;
        const std::string& name = header_[i];
        if (name.empty()) {
            *error = opt.path + " line " + std::to_string(csv_.line()) + ": column " + std::to_string(i + 1) +
                     " has no name (the header names a gauge for every column after the time)";
            return false;
        }
        // Unknown gauges are checked for repeats too, as the names are compared before the lookup.
        auto it = seen.find(name);
        if (it != seen.end()) {
            *error = opt.path + " line " + std::to_string(csv_.line()) + ": gauge '" + name +
                     "' names columns " + std::to_string(it->second + 1) + " and " + std::to_string(i + 1);
            return false;
        }
        seen[name] = i;
        columnGauge_[i] = gauge(name);
    }
    return true;
}

std::string SeriesReader::layoutText() const {
    if (long_)
        return "long layout (time '" + header_[timeCol_] + "', gauge '" + header_[gaugeCol_] + "', value '" +
               header_[valueCol_] + "')";
    return "wide layout (time '" + header_[timeCol_] + "' and " + std::to_string(width_ - 1) +
           " gauge columns)";
}

// Asks the lookup and keeps account of the answer: a known gauge is marked in named_, an unknown
// one is noted once. named_ reaches only to the highest number met so far, so it can be shorter
// than the list of gauges.
int SeriesReader::gauge(const std::string& name) {
    int g = lookup_(name);
    if (g >= 0) {
        if (named_.size() <= static_cast<size_t>(g)) named_.resize(g + 1, false);
        named_[g] = true;
    } else if (unknownSeen_.insert(name).second) {
        unknown_.push_back(name);
    }
    return g;
}

// Hands out only the names added since the last call. unknown_ itself is kept whole, with
// unknownTaken_ marking how far it has been given out.
std::vector<std::string> SeriesReader::takeUnknown() {
    std::vector<std::string> out(unknown_.begin() + unknownTaken_, unknown_.end());
    unknownTaken_ = unknown_.size();
    return out;
}

std::string SeriesReader::where() const { return opt_.path + " line " + std::to_string(csv_.line()); }

// Expects text already trimmed. The --missing texts are compared exactly, with case, while NA and
// NaN match in any case.
bool SeriesReader::isMissing(const std::string& t) const {
    if (t.empty() || same(t, "NA") || same(t, "NaN")) return true;
    for (const std::string& m : opt_.missing)
        if (t == trimmed(m)) return true;
    if (!missingNumbers_.empty()) {
        double v;
        if (number(t, &v))
            for (double m : missingNumbers_)
                if (v == m) return true;
    }
    return false;
}

// A missing value succeeds with NaN, and any other success is finite. Callers therefore use isnan
// to leave out the gauges without a value.
bool SeriesReader::value(const std::string& field, const std::string& column, double* v,
                         std::string* error) const {
    std::string t = trimmed(field);
    if (isMissing(t)) {
        *v = NAN;
        return true;
    }
    bool ok = number(t, v);
    // Only with semicolons as separators and no point in the text can a comma be the decimal mark:
    // "3,5" becomes 3.5. "1,234,5" turns into "1.234.5", which number refuses.
    if (!ok && csv_.separator() == ';' && t.find(',') != std::string::npos &&
        t.find('.') == std::string::npos) {
        // A decimal comma, as in files separated by semicolons.
        std::string d = t;
        for (char& c : d)
            if (c == ',') c = '.';
        ok = number(d, v);
    }
    if (!ok) {
        *error = where() + ", " + column + ": '" + t +
                 "' is not a number (a missing value is an empty field, NA, NaN or a --missing text)";
        return false;
    }
    // std::from_chars also accepts words such as "inf", which would otherwise pass as a value.
    if (!std::isfinite(*v)) {
        *error = where() + ", " + column + ": '" + t + "' is not a finite number";
        return false;
    }
    return true;
}

// Tells whether the rows of every time stand together. It uses a reader of its own, so csv_ stays
// just past the header. For the times A, A, B, A it returns false at the last row, because A was
// put in done when B began.
bool SeriesReader::grouped(std::string* error) {
    CsvReader scan;
    if (!scan.open(opt_.path, error)) return false;
    std::vector<std::string> row;
    std::unordered_set<std::string> done;
    std::string current;
    bool first = true;
    if (scan.next(&row, error) <= 0) return error->empty();  // the header
    int r;
    while ((r = scan.next(&row, error)) == 1) {
        // Such a row has no time to compare; the reading proper meets the same row and reports its
        // field count.
        if (row.size() <= static_cast<size_t>(timeCol_)) continue;  // told in the reading proper
        std::string time = trimmed(row[timeCol_]);
        if (!first && time == current) continue;
        if (done.count(time) > 0) return false;
        if (!first) done.insert(current);
        current = time;
        first = false;
    }
    error->clear();  // a fault is told in the reading proper
    return true;
}

// The first pass over a spread file. It checks each row's field count and each known gauge's
// value, numbers the steps as they are first seen, counts their rows and fills order_. Values are
// parsed here but not kept, so a faulty one is reported before any step is handed out.
bool SeriesReader::scanSpread(std::string* error) {
    // Consecutive rows of one gauge give the order of their steps (a file
    // sorted by gauge lists each gauge's steps in order); an order met again
    // right away is kept once.
    std::vector<std::vector<size_t>> after;
    std::string prevName;
    size_t prevStep = 0;
    int r;
    while ((r = csv_.next(&row_, error)) == 1) {
        if (row_.size() != width_) {
            *error = where() + ": " + std::to_string(row_.size()) + " fields, but the header has " +
                     std::to_string(width_);
            return false;
        }
        std::string time = trimmed(row_[timeCol_]);
        auto it = stepOf_.find(time);
        if (it == stepOf_.end()) {
            it = stepOf_.emplace(time, spreadTime_.size()).first;
            spreadTime_.push_back(time);
            spreadLine_.push_back(csv_.line());
            rowsOf_.push_back(0);
            after.emplace_back();
        }
        size_t k = it->second;
        std::string name = trimmed(row_[gaugeCol_]);
        // An edge from one step to the next is noted only between neighbouring rows of the same
        // gauge. Comparing with the last edge alone keeps the lists short when many gauges share
        // the same steps; repeats that slip through are counted in before as well, so the sums
        // still agree.
        if (name == prevName && prevStep != k && (after[prevStep].empty() || after[prevStep].back() != k))
            after[prevStep].push_back(k);
        prevName = name;
        prevStep = k;
        auto g = gaugeOf_.find(name);
        int gauge = g != gaugeOf_.end() ? g->second : (gaugeOf_[name] = this->gauge(name));
        // A row of an unknown gauge still adds its step and its place in the order, but no value
        // to hold. A step with such rows only is handed out with no values.
        if (gauge < 0) continue;
        double v;
        if (!value(row_[valueCol_], "value", &v, error)) return false;
        ++rowsOf_[k];
    }
    if (r < 0) return false;
    // The steps in an order that keeps every gauge's order, the earlier
    // first seen first where that leaves a choice; in the order first seen
    // when the gauges disagree.
    size_t n = spreadTime_.size();
    // The number of edges leading into each step; a step may be placed once this falls to zero.
    // Example: g1 has t1, t3 and then g2 has t1, t2, t3. First seen, t1, t3 and t2 are steps 0, 1
    // and 2; the edges 0-1, 0-2 and 2-1 give counts 0, 2, 1 and the order t1, t2, t3.
    std::vector<size_t> before(n, 0);
    for (const auto& a : after)
        for (size_t k : a) ++before[k];
    std::vector<size_t> ready;  // a min-heap of step numbers
    // The standard heap functions keep the largest on top, so the comparison is turned round to
    // bring up the smallest step number, the one seen earliest.
    auto later = [](size_t a, size_t b) { return a > b; };
    for (size_t k = 0; k < n; ++k)
        if (before[k] == 0) ready.push_back(k);
    std::make_heap(ready.begin(), ready.end(), later);
    while (!ready.empty()) {
        std::pop_heap(ready.begin(), ready.end(), later);
        size_t k = ready.back();
        ready.pop_back();
        order_.push_back(k);
        for (size_t m : after[k])
            if (--before[m] == 0) {
                ready.push_back(m);
                std::push_heap(ready.begin(), ready.end(), later);
            }
    }
    // Steps on a cycle never reach zero and are left out, for instance when one gauge has t1
    // before t2 and another t2 before t1. The partial order is then dropped for the order first
    // seen.
    if (order_.size() != n) {
        order_.resize(n);
        for (size_t k = 0; k < n; ++k) order_[k] = k;
    }
    return true;
}

// Reads the whole file again and keeps the rows of the next few steps only. It returns true with
// an empty batch_ when no steps are left, which next takes as the end.
bool SeriesReader::readBatch(std::string* error) {
    batch_.clear();
    nextInBatch_ = 0;
    if (nextOrder_ >= order_.size()) return true;
    // The next steps in order, as many as hold about valuesPerPass values
    // (one at least).
    std::unordered_map<size_t, size_t> slot;
    size_t held = 0, end = nextOrder_;
    // The first step is taken whatever its size, so each pass moves on. With a limit of 100 and
    // steps of 60, 30 and 20 rows, the batch ends after two steps at 90, as the third would make
    // 110.
    while (end < order_.size() && (end == nextOrder_ || held + rowsOf_[order_[end]] <= opt_.valuesPerPass)) {
        held += rowsOf_[order_[end]];
        slot.emplace(order_[end], end - nextOrder_);
        ++end;
    }
    struct Value {
        int gauge;
        double v;
        long long line;
    };
    std::vector<std::vector<Value>> values(end - nextOrder_);
    for (size_t i = nextOrder_; i < end; ++i) values[i - nextOrder_].reserve(rowsOf_[order_[i]]);
    if (!csv_.rewind(error)) return false;
    int r = csv_.next(&row_, error);  // the header
    while (r == 1 && (r = csv_.next(&row_, error)) == 1) {
        // A row with another field count, an unseen time or an unseen gauge name cannot have been
        // there in the first pass, which met every row; all three end in the same message.
        auto it = row_.size() == width_ ? stepOf_.find(trimmed(row_[timeCol_])) : stepOf_.end();
        auto g = it != stepOf_.end() ? gaugeOf_.find(trimmed(row_[gaugeCol_])) : gaugeOf_.end();
        if (g == gaugeOf_.end()) {
            *error = where() + ": the series changed while it was read";
            return false;
        }
        auto s = slot.find(it->second);
        // Rows of steps in other batches are passed over here, and their values wait for the pass
        // that covers them.
        if (s == slot.end() || g->second < 0) continue;
        double v;
        if (!value(row_[valueCol_], "value", &v, error)) return false;
        values[s->second].push_back(Value{g->second, v, csv_.line()});
    }
    if (r < 0) return false;
    batch_.resize(end - nextOrder_);
    for (size_t i = 0; i < batch_.size(); ++i) {
        size_t k = order_[nextOrder_ + i];
        std::vector<Value>& vs = values[i];
        // Sorting by gauge brings repeats side by side. The sort is stable, so among equal gauges
        // the file order holds and the message gives the later line first. Missing values are
        // still in the list, so a repeat counts even if one of the two is empty.
        std::stable_sort(vs.begin(), vs.end(),
                         [](const Value& a, const Value& b) { return a.gauge < b.gauge; });
        for (size_t j = 1; j < vs.size(); ++j)
            if (vs[j].gauge == vs[j - 1].gauge) {
                std::string name;
                for (const auto& e : gaugeOf_)
                    if (e.second == vs[j].gauge) name = e.first;
                *error = opt_.path + " line " + std::to_string(vs[j].line) + ": gauge '" + name +
                         "' is given twice for time '" + spreadTime_[k] + "' (also on line " +
                         std::to_string(vs[j - 1].line) + ")";
                return false;
            }
        // In the order of the file, as a streamed step has them.
        std::sort(vs.begin(), vs.end(), [](const Value& a, const Value& b) { return a.line < b.line; });
        SeriesStep& step = batch_[i];
        // The time can be moved out because each step is built once; stepOf_ has its own copy of
        // the text for finding rows in later passes.
        step.time = std::move(spreadTime_[k]);
        step.line = spreadLine_[k];
        for (const Value& e : vs)
            if (!std::isnan(e.v)) step.values.emplace_back(e.gauge, e.v);
        // Frees the step's rows at once, so that the raw and the finished values of the whole
        // batch are not held together.
        std::vector<Value>().swap(vs);
    }
    nextOrder_ = end;
    return true;
}

// The one way to get steps, after a successful open. For a spread file it hands out batch_ one by
// one and calls readBatch when that is used up; otherwise each call reads on from csv_.
int SeriesReader::next(SeriesStep* step, std::string* error) {
    step->values.clear();
    if (spread_) {
        if (nextInBatch_ >= batch_.size()) {
            if (!readBatch(error)) return -1;
            if (batch_.empty()) return 0;
        }
        *step = std::move(batch_[nextInBatch_++]);
        return 1;
    }
    return long_ ? nextLong(step, error) : nextWide(step, error);
}

// One row is one step. A row whose gauges are all missing still gives a step, with no values.
int SeriesReader::nextWide(SeriesStep* step, std::string* error) {
    int r = csv_.next(&row_, error);
    if (r <= 0) return r;
    if (row_.size() != width_) {
        *error = where() + ": " + std::to_string(row_.size()) + " fields, but the header has " +
                 std::to_string(width_);
        return -1;
    }
    step->time = trimmed(row_[timeCol_]);
    step->line = csv_.line();
    for (size_t i = 0; i < width_; ++i) {
        int g = columnGauge_[i];
        if (g < 0) continue;
        double v;
        if (!value(row_[i], "gauge " + header_[i], &v, error)) return -1;
        if (!std::isnan(v)) step->values.emplace_back(g, v);
    }
    return 1;
}

// Gathers rows while the time stays the same. The end of a step shows only when the following row
// has another time, so that row stays in row_ and starts the next call.
int SeriesReader::nextLong(SeriesStep* step, std::string* error) {
    // At the end row_ no longer holds a pending row although havePending_ is still set, so another
    // call must stop here.
    if (ended_) return 0;
    if (!havePending_) {
        int r = csv_.next(&row_, error);
        if (r <= 0) return r;
        havePending_ = true;
    }
    // Counts from 1, so the 0 that gaugeStep_ is filled with means the gauge has not been met.
    // Comparing with the counter spares clearing the marks for each step.
    ++steps_;
    step->time.clear();
    bool first = true;
    for (;;) {
        if (row_.size() != width_) {
            *error = where() + ": " + std::to_string(row_.size()) + " fields, but the header has " +
                     std::to_string(width_);
            return -1;
        }
        std::string time = trimmed(row_[timeCol_]);
        if (first) {
            auto past = pastTimes_.find(time);
            if (past != pastTimes_.end()) {
                *error = where() + ": time '" + time + "' was a step already (from line " +
                         std::to_string(past->second) +
                         "); read from a pipe, the long layout needs the rows of one time step together "
                         "(sort it by time, or give it as a file)";
                return -1;
            }
            step->time = time;
            // Kept now because csv_.line() will have moved on to the next step's first row by the
            // time this step is complete.
            step->line = csv_.line();
            first = false;
        } else if (time != step->time) {
            break;  // the next step's first row, kept for later
        }
        std::string name = trimmed(row_[gaugeCol_]);
        auto it = gaugeOf_.find(name);
        int g = it != gaugeOf_.end() ? it->second : (gaugeOf_[name] = gauge(name));
        if (g >= 0) {
            if (gaugeStep_.size() <= static_cast<size_t>(g)) {
                gaugeStep_.resize(g + 1, 0);
                gaugeLine_.resize(g + 1, 0);
            }
            if (gaugeStep_[g] == steps_) {
                *error = where() + ": gauge '" + name + "' is given twice for time '" + step->time +
                         "' (also on line " + std::to_string(gaugeLine_[g]) + ")";
                return -1;
            }
            // Marked before the value is read, so a gauge with a missing value counts as given and
            // a second row for it is refused.
            gaugeStep_[g] = steps_;
            gaugeLine_[g] = csv_.line();
            double v;
            if (!value(row_[valueCol_], "value", &v, error)) return -1;
            if (!std::isnan(v)) step->values.emplace_back(g, v);
        }
        int r = csv_.next(&row_, error);
        if (r < 0) return -1;
        if (r == 0) {
            ended_ = true;
            break;
        }
    }
    // Entered only when the step is complete, since its own rows share the time. A later run with
    // the same time is then refused with this line number.
    pastTimes_.emplace(step->time, step->line);
    return 1;
}

}  // namespace gis
