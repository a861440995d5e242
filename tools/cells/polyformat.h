// Writing assembled cells as GeoJSON or as CSV with WKT.
#ifndef THIESSEN_TOOLS_POLYFORMAT_H
#define THIESSEN_TOOLS_POLYFORMAT_H

#include <cstdio>
#include <string>

#include "cells/assemble.h"

namespace cells {

// The shortest decimal text that reads back as exactly v.
std::string numberText(double v);

// Text for an XML document in UTF-8: &, <, >, " and ' escaped; bytes that
// are not part of a well-formed UTF-8 sequence, and control characters that
// XML does not allow, written as the four characters \xNN (a file name in
// another encoding stays readable and the document stays well-formed).
std::string xmlText(const char* bytes);

// A FeatureCollection of Polygons, one Feature per cell with the site id as
// its "id" property; each ring closed by repeating its first point.
void writeGeoJson(FILE* f, const SiteData& sd, const Assembly& a);

// A header line "id,wkt", then one line per cell: the id and a quoted
// POLYGON((...)) with its ring closed.
void writeCsv(FILE* f, const SiteData& sd, const Assembly& a);

}  // namespace cells

#endif
