// Reading a site file line by line in bounded memory: lines that fit the
// buffer as they stand, longer ones through LongLine.
#include "input/linereader.h"

#include <cstdlib>
#include <cstring>

#include "defs.h"
#include "input/scan.h"

namespace tpe {

namespace {

// An exponent beyond this (either way) makes any number infinite or zero,
// however many digits stand before it.
constexpr int64_t kExponentBound = INT64_C(10000000000000);

// The character that ends a line for step(): it never occurs within a line.
constexpr char kEndOfLine = '\n';

}  // namespace

void LongLine::reset() {
    state_ = BeforeInt;
    space_ = false;
    base_ = 10;
    intStarted_ = false;
    intKept_ = 0;
    floats_ = 0;
    outLen_ = 0;
}

void LongLine::put(char c) {
    if (outLen_ < kOutMax) out_[outLen_++] = c;
}

void LongLine::keep(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) put(p[i]);
}

void LongLine::feed(const char* p, size_t n) {
    const char* end = p + n;
    while (p < end && state_ != Done) {
        if (rawFull_ && (state_ == FloatInt || state_ == FloatFrac)) {
            // Within a long number, runs of digits that change nothing but
            // the counts (and the sticky digit) are taken in one go.
            const char* q = p;
            if (firstSig_ < 0) {
                while (q < end && *q == '0') ++q;
            } else if (sigLen_ == kSignificant) {
                while (q < end && *q == '0') ++q;
                if (q < end && isDecimalDigit(*q)) {
                    sticky_ = true;
                    while (q < end && isDecimalDigit(*q)) ++q;
                }
            }
            if (q != p) {
                if (state_ == FloatInt)
                    intCount_ += q - p;
                else
                    fracCount_ += q - p;
                p = q;
                continue;
            }
        }
        step(*p++);
    }
}

void LongLine::finish() { step(kEndOfLine); }

// A field does not convert here: the scanner stops, and so does the line.
void LongLine::fail() {
    put('x');
    state_ = Done;
}

void LongLine::keepRaw(char c) {
    if (rawLen_ < kRawMax)
        raw_[rawLen_++] = c;
    else
        rawFull_ = true;
}

void LongLine::addDigit(char c, bool fraction) {
    int64_t index = intCount_ + fracCount_;
    if (fraction)
        ++fracCount_;
    else
        ++intCount_;
    if (firstSig_ < 0 && c != '0') firstSig_ = index;
    if (firstSig_ >= 0) {
        if (sigLen_ < kSignificant)
            sig_[sigLen_++] = c;
        else if (c != '0')
            sticky_ = true;
    }
    keepRaw(c);
}

// Writes the number just read, as it stands or in its short form.
void LongLine::endFloat() {
    if (!rawFull_) {
        for (int i = 0; i < rawLen_; ++i) put(raw_[i]);
    } else {
        if (negative_) put('-');
        if (firstSig_ < 0) {
            put('0');
        } else {
            put(sig_[0]);
            if (sigLen_ > 1 || sticky_) put('.');
            for (int i = 1; i < sigLen_; ++i) put(sig_[i]);
            if (sticky_) put('1');
            // The power of ten of the first significant digit, as scanFloat
            // would place it.
            int64_t e = expNegative_ ? -exponent_ : exponent_;
            int64_t lead = intCount_ - 1 - firstSig_ + e;
            if (lead > kExponentBound) lead = kExponentBound;
            if (lead < -kExponentBound) lead = -kExponentBound;
            put('e');
            if (lead < 0) put('-');
            uint64_t m = lead < 0 ? static_cast<uint64_t>(-lead) : static_cast<uint64_t>(lead);
            char digits[24];
            int n = 0;
            do {
                digits[n++] = static_cast<char>('0' + m % 10);
                m /= 10;
            } while (m != 0);
            while (n > 0) put(digits[--n]);
        }
    }
    ++floats_;
    space_ = false;
    state_ = floats_ == kFloatFields ? Done : BeforeFloat;
}

bool LongLine::endBeforeExponent(bool withSign) {
    endFloat();
    if (state_ == Done) return false;
    step(expMark_);
    if (state_ == Done) return false;
    if (withSign) {
        step(expSignChar_);
        if (state_ == Done) return false;
    }
    return true;
}

void LongLine::step(char c) {
    for (;;) {
        switch (state_) {
            case BeforeInt:
                if (isFieldSpace(c)) {
                    space_ = true;
                    return;
                }
                if (c == kEndOfLine) {  // a blank line
                    state_ = Done;
                    return;
                }
                if (space_) put(' ');
                space_ = false;
                state_ = IntSign;
                continue;
            case IntSign:
                state_ = IntZero;
                if (c == '+' || c == '-') {
                    put(c);
                    return;
                }
                continue;
            case IntZero:  // after the sign: the first character of the digits
                if (c == '0') {
                    state_ = IntZeroX;
                    return;
                }
                if (c < '1' || c > '9') {
                    fail();
                    return;
                }
                base_ = 10;
                state_ = IntDigits;
                continue;
            case IntZeroX:  // after a leading 0: hexadecimal if x and a digit follow
                if (c == 'x' || c == 'X') {
                    prefixX_ = c;
                    state_ = IntDigits;
                    base_ = -16;  // 0x seen, its first digit pending
                    return;
                }
                put('0');
                base_ = 8;  // the 0 is the first octal digit
                state_ = IntDigits;
                continue;
            case IntDigits:
                if (base_ == -16) {
                    if (digitValue(c, 16) < 0) {
                        // Only the 0 was a number (octal); the x starts the
                        // next field, which cannot convert from it.
                        put('0');
                        state_ = BeforeFloat;
                        space_ = false;
                        step(prefixX_);
                        if (state_ == Done) return;
                        continue;
                    }
                    put('0');
                    put(prefixX_);
                    base_ = 16;
                }
                if (digitValue(c, base_) >= 0) {
                    if (intStarted_ || c != '0') {
                        intStarted_ = true;
                        if (intKept_ < kIntDigits) {
                            put(c);
                            ++intKept_;
                        }
                    }
                    return;
                }
                if (base_ == 16 && !intStarted_) put('0');  // all its digits were zeros
                state_ = BeforeFloat;
                space_ = false;
                continue;
            case BeforeFloat:
                if (isFieldSpace(c)) {
                    space_ = true;
                    return;
                }
                if (c == kEndOfLine) {
                    state_ = Done;
                    return;
                }
                if (space_) put(' ');
                space_ = false;
                rawLen_ = 0;
                rawFull_ = false;
                negative_ = false;
                intCount_ = fracCount_ = 0;
                firstSig_ = -1;
                sigLen_ = 0;
                sticky_ = false;
                expNegative_ = false;
                exponent_ = 0;
                state_ = FloatSign;
                continue;
            case FloatSign:
                state_ = FloatInt;
                if (c == '+' || c == '-') {
                    negative_ = c == '-';
                    raw_[rawLen_++] = c;
                    return;
                }
                continue;
            case FloatInt:
                if (isDecimalDigit(c)) {
                    addDigit(c, false);
                    return;
                }
                if (c == '.') {
                    keepRaw(c);
                    state_ = FloatFrac;
                    return;
                }
                if (intCount_ == 0) {
                    fail();
                    return;
                }
                if (c == 'e' || c == 'E') {
                    expMark_ = c;
                    state_ = ExpMark;
                    return;
                }
                endFloat();
                continue;
            case FloatFrac:
                if (isDecimalDigit(c)) {
                    addDigit(c, true);
                    return;
                }
                if (intCount_ + fracCount_ == 0) {
                    fail();
                    return;
                }
                if (c == 'e' || c == 'E') {
                    expMark_ = c;
                    state_ = ExpMark;
                    return;
                }
                endFloat();
                continue;
            case ExpMark:
                if (c == '+' || c == '-') {
                    expSignChar_ = c;
                    state_ = ExpSign;
                    return;
                }
                if (isDecimalDigit(c)) {
                    keepRaw(expMark_);
                    state_ = ExpDigits;
                    continue;
                }
                // No exponent: the number ends before the e, which starts
                // the next field.
                if (!endBeforeExponent(false)) return;
                continue;
            case ExpSign:
                if (isDecimalDigit(c)) {
                    if (rawLen_ + 1 < kRawMax) {
                        raw_[rawLen_++] = expMark_;
                        raw_[rawLen_++] = expSignChar_;
                    } else {
                        rawFull_ = true;
                    }
                    expNegative_ = expSignChar_ == '-';
                    state_ = ExpDigits;
                    continue;
                }
                if (!endBeforeExponent(true)) return;
                continue;
            case ExpDigits:
                if (isDecimalDigit(c)) {
                    if (exponent_ < kExponentCap) exponent_ = exponent_ * 10 + (c - '0');
                    keepRaw(c);
                    return;
                }
                endFloat();
                continue;
            case Done: return;
        }
    }
}

LineReader::~LineReader() {
    free(buf);
    if (file != nullptr) fclose(file);
}

// Moves the unread bytes to the front of buf and reads more after them;
// false when nothing more comes.
bool LineReader::fill() {
    if (eof) return false;
    if (buf == nullptr) {
        buf = static_cast<char*>(malloc(cap));
        if (buf == nullptr) throw OutOfMemory{};
    }
    if (begin > 0) {
        memmove(buf, buf + begin, end - begin);
        end -= begin;
        offset += static_cast<int64_t>(begin);
        begin = 0;
    }
    size_t got = fread(buf + end, 1, cap - end, file);
    if (got == 0) {
        if (ferror(file)) failed = true;
        eof = true;
        return false;
    }
    end += got;
    return true;
}

int64_t LineReader::fileSize() {
    long here = ftell(file);
    if (here < 0 || fseek(file, 0, SEEK_END) != 0) return -1;
    long size = ftell(file);
    if (fseek(file, here, SEEK_SET) != 0) {
        // The stream no longer stands where the reading was: end it there,
        // as a failed read would.
        failed = true;
        eof = true;
        return -1;
    }
    return size;
}

bool LineReader::next(const char** lineBegin, const char** lineEnd) {
    size_t searched = begin;
    for (;;) {
        const void* lf = end > searched ? memchr(buf + searched, '\n', end - searched) : nullptr;
        if (lf != nullptr) {
            const char* l = static_cast<const char*>(lf);
            *lineBegin = buf + begin;
            *lineEnd = l;
            begin = static_cast<size_t>(l - buf) + 1;
            return true;
        }
        if (end - begin == cap) {
            readLongLine(lineBegin, lineEnd);
            return true;
        }
        size_t pending = end - begin;
        if (!fill()) {
            if (end == begin) return false;
            *lineBegin = buf + begin;
            *lineEnd = buf + end;
            begin = end;
            return true;
        }
        searched = begin + pending;
    }
}

// The buffer is full and holds no line feed: reads the rest of the line
// through longLine, keeping none of it in the buffer.
void LineReader::readLongLine(const char** lineBegin, const char** lineEnd) {
    longLine.reset();
    if (memcmp(buf + begin, "\xEF\xBB\xBF", 3) == 0) {
        longLine.keep(buf + begin, 3);
        begin += 3;
    }
    for (;;) {
        const void* lf = memchr(buf + begin, '\n', end - begin);
        if (lf != nullptr) {
            size_t at = static_cast<size_t>(static_cast<const char*>(lf) - buf);
            longLine.feed(buf + begin, at - begin);
            begin = at + 1;
            break;
        }
        longLine.feed(buf + begin, end - begin);
        begin = end;
        if (!fill()) break;
    }
    longLine.finish();
    *lineBegin = longLine.text();
    *lineEnd = longLine.textEnd();
}

}  // namespace tpe
