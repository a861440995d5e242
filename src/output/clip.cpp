// The clip window and the clipping and writing of each edge as a group of
// four edge lines.
#include <cstring>

#include "defs.h"
#include "output/format.h"
#include "output/output.h"

namespace tpe {

// Each side moves out by the same distance, which grows with the difference of width and height.
// For a 10 by 5 window and buffer 0.5, d is 5 * 0.5 / 2.5 = 1; a square window is not enlarged.
Window clipWindowOf(const Window& w, double buffer) {
    double dy = w.ymax - w.ymin;
    double dx = w.xmax - w.xmin;
    double larger = dx > dy ? dx : dy;
    double smaller = dx < dy ? dx : dy;
    double d = (larger - smaller) * buffer / 2.5;
    return Window{w.xmin - d, w.xmax + d, w.ymin - d, w.ymax + d};
}

void Output::plotinit(const Window& working, double buffer) {
    Window c = clipWindowOf(working, buffer);
    // Formatting threads read these four fields through clipSegment without a lock, so they must
    // not change while such threads run.
    pxmin = c.xmin;
    pxmax = c.xmax;
    pymin = c.ymin;
    pymax = c.ymax;
}

void out_ep(Output& out, Edge* e) {
    if (out.out_ep_observer != nullptr) out.out_ep_observer(e);
    if (out.outThreaded)
        out.outThreadHand(e);
    else
        out.writeEdge(e);
}

namespace {

// Appends the two lines "id\tx\ty" for both ids of one end of the segment.
char* writeEndLines(char* out, const int32_t ids[2], double x, double y) {
    // Room for two numbers, two tabs and a line end of up to two bytes. The text is built once and
    // copied behind both ids.
    char coords[2 * kFixed6Max + 4];
    char* c = coords;
    *c++ = '\t';
    c = formatFixed6(c, x);
    *c++ = '\t';
    c = formatFixed6(c, y);
    for (size_t i = 0; i < kEolLen; ++i) *c++ = kEol[i];
    size_t len = static_cast<size_t>(c - coords);
    for (int k = 0; k < 2; ++k) {
        out = formatInt(out, ids[k]);
        memcpy(out, coords, len);
        out += len;
    }
    return out;
}

}  // namespace

bool Output::clipSegment(const Edge* e, double* px1, double* py1, double* px2, double* py2) const {
    const Site* s1;
    const Site* s2;
    // s1 bounds the walk from below and s2 from above, in y when a is 1 and in x otherwise; for a
    // of 1 and b not negative that means swapping the ends.
    if (e->a == 1.0 && e->b >= 0.0) {
        s1 = e->ends[1];
        s2 = e->ends[0];
    } else {
        s1 = e->ends[0];
        s2 = e->ends[1];
    }
    double x1, y1, x2, y2;
    if (e->a == 1.0) {
        y1 = pymin;
        // An unknown end leaves the walk starting at the window's border.
        if (s1 != nullptr && s1->pos.y > pymin) y1 = s1->pos.y;
        if (y1 > pymax) return false;
        x1 = e->c - e->b * y1;
        y2 = pymax;
        if (s2 != nullptr && s2->pos.y < pymax) y2 = s2->pos.y;
        if (y2 < pymin) return false;
        x2 = e->c - e->b * y2;
        // This test must precede the divisions: with b zero, x1 equals x2, so a line outside the
        // window leaves here. With both ranges 0 to 10, b = 1, c = 15 and open ends, (15, 0)
        // becomes (10, 5).
        if ((x1 > pxmax && x2 > pxmax) || (x1 < pxmin && x2 < pxmin)) return false;
        if (x1 > pxmax) {
            x1 = pxmax;
            y1 = (e->c - x1) / e->b;
        }
        if (x1 < pxmin) {
            x1 = pxmin;
            y1 = (e->c - x1) / e->b;
        }
        if (x2 > pxmax) {
            x2 = pxmax;
            y2 = (e->c - x2) / e->b;
        }
        if (x2 < pxmin) {
            x2 = pxmin;
            y2 = (e->c - x2) / e->b;
        }
    } else {
        x1 = pxmin;
        if (s1 != nullptr && s1->pos.x > pxmin) x1 = s1->pos.x;
        if (x1 > pxmax) return false;
        y1 = e->c - e->a * x1;
        x2 = pxmax;
        if (s2 != nullptr && s2->pos.x < pxmax) x2 = s2->pos.x;
        if (x2 < pxmin) return false;
        y2 = e->c - e->a * x2;
        // The same guard for a zero a, where y1 equals y2.
        if ((y1 > pymax && y2 > pymax) || (y1 < pymin && y2 < pymin)) return false;
        if (y1 > pymax) {
            y1 = pymax;
            x1 = (e->c - y1) / e->a;
        }
        if (y1 < pymin) {
            y1 = pymin;
            x1 = (e->c - y1) / e->a;
        }
        if (y2 > pymax) {
            y2 = pymax;
            x2 = (e->c - y2) / e->a;
        }
        if (y2 < pymin) {
            y2 = pymin;
            x2 = (e->c - y2) / e->a;
        }
    }
    *px1 = x1;
    *py1 = y1;
    *px2 = x2;
    *py2 = y2;
    return true;
}

char* Output::formatGroup(const Edge* e, char* out) const {
    double x1, y1, x2, y2;
    if (!clipSegment(e, &x1, &y1, &x2, &y2)) return out;
    out = writeEndLines(out, e->regionIds, x1, y1);
    return writeEndLines(out, e->regionIds, x2, y2);
}

void Output::clip_line(Edge* e) {
    // Ids are listed before clipping, so an open edge counts even when the window rejects it. With
    // both ends open, the second call adds nothing.
    if (e->ends[0] == nullptr) getBufferPts(e);
    if (e->ends[1] == nullptr) getBufferPts(e);
    char* out = outReserve(kGroupMax);
    char* end = formatGroup(e, out);
    // Nothing was committed, so the reserved room is simply reused.
    if (end == out) return;
    outCommit(end);
    ++groupsWritten;
}

}  // namespace tpe
