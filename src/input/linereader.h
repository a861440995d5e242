// Reading a site file line by line in bounded memory.
#ifndef THIESSEN_LINEREADER_H
#define THIESSEN_LINEREADER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tpe {

// The part of a line that the scanners read, kept in bounded form while the
// line streams past: an optional UTF-8 byte-order mark, an integer and up to
// four decimal numbers, each with the white space before it, the rest of the
// line dropped. Scanning the kept text as a header line ("%i %f %f %f %f")
// or as a site line (" %i %f %f") gives what scanning the whole line gives:
// - a run of field white space is kept as one space;
// - an integer keeps its sign, its base prefix and its first 40 digits
//   after the leading zeros (more digits than any int64 has), so its value,
//   or its overflow, is the same;
// - a number of at most kRawMax characters is kept as written; a longer one
//   as its first kSignificant significant digits, a digit 1 after them when
//   any later digit is nonzero, and the exponent of its first digit. Every
//   point halfway between two float32 values has fewer significant digits,
//   so the kept number lies on the same side of every such point (or on it
//   exactly when the number does) and rounds to the same float32;
// - where a field does not convert, an 'x' stands for the character at
//   which the scanner stops; nothing after that is read.
struct LongLine {
    static constexpr int kIntDigits = 40;
    static constexpr int kSignificant = 120;
    static constexpr int kRawMax = 250;
    static constexpr int kFloatFields = 4;

    // Starts a new line.
    void reset();
    // Keeps bytes as they stand (the byte-order mark at a line's start).
    void keep(const char* p, size_t n);
    // Takes the next bytes of the line, without its line feed.
    void feed(const char* p, size_t n);
    // Ends the line; the kept text is [text(), textEnd()).
    void finish();
    const char* text() const { return out_; }
    const char* textEnd() const { return out_ + outLen_; }

  private:
    enum State : int {
        BeforeInt,
        IntSign,
        IntZero,
        IntZeroX,
        IntDigits,
        BeforeFloat,
        FloatSign,
        FloatInt,
        FloatFrac,
        ExpMark,
        ExpSign,
        ExpDigits,
        Done,
    };
    void step(char c);
    void put(char c);
    void fail();
    void addDigit(char c, bool fraction);
    // Appends c to the number as written, or marks it too long to keep.
    void keepRaw(char c);
    void endFloat();
    // Ends the number before its exponent mark (and the sign after it, when
    // withSign), which are read again as the start of what follows; false
    // when that ends the line's reading.
    bool endBeforeExponent(bool withSign);

    State state_ = BeforeInt;
    bool space_ = false;  // field white space before the next field
    // The integer.
    int base_ = 10;
    char prefixX_ = 'x';
    bool intStarted_ = false;  // a significant digit was seen
    int intKept_ = 0;
    // The number being read.
    int floats_ = 0;  // numbers done
    char raw_[kRawMax];
    int rawLen_ = 0;
    bool rawFull_ = false;
    bool negative_ = false;
    int64_t intCount_ = 0, fracCount_ = 0;
    int64_t firstSig_ = -1;  // index of the first nonzero digit, or -1
    char sig_[kSignificant];
    int sigLen_ = 0;
    bool sticky_ = false;
    char expMark_ = 'e', expSignChar_ = 0;
    bool expNegative_ = false;
    int64_t exponent_ = 0;
    // The kept text: at most a mark, a space and 40 digits with a sign and
    // prefix for the integer, and a space and a number of at most kRawMax
    // (or kSignificant + 24) characters for each of the four numbers.
    static constexpr int kOutMax = 3 + 1 + 3 + kIntDigits + 2 + kFloatFields * (1 + kRawMax) + 2;
    char out_[kOutMax];
    int outLen_ = 0;
};

// Reads a file line by line through a buffer of a fixed size. A line that
// fits the buffer is handed out as it stands; a longer one is handed out as
// its LongLine, so that a line of any length costs time but no more memory.
struct LineReader {
    static constexpr size_t kDefaultCapacity = size_t{1} << 20;

    FILE* file = nullptr;
    bool failed = false;  // a read failed

    explicit LineReader(size_t capacity = kDefaultCapacity) : cap(capacity < 4 ? 4 : capacity) {}
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Hands out the next line without its line feed; false at the end.
    bool next(const char** lineBegin, const char** lineEnd);
    // Where the next line starts: the bytes handed out so far, line feeds
    // included, counted from where the file stood when reading began.
    int64_t position() const { return offset + static_cast<int64_t>(begin); }
    // The size of the file in bytes, or -1 when it cannot be told (a pipe);
    // the reading goes on where it stood.
    int64_t fileSize();

  private:
    bool fill();
    void readLongLine(const char** lineBegin, const char** lineEnd);

    char* buf = nullptr;
    size_t cap;
    size_t begin = 0;  // start of the unread bytes in buf
    size_t end = 0;    // end of the bytes read into buf
    int64_t offset = 0;  // where buf[0] stands, as position() counts
    bool eof = false;
    LongLine longLine;
};

}  // namespace tpe

#endif
