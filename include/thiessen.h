/* thiessen: Thiessen polygons (the Voronoi diagram) of point sites, clipped
 * to a window.
 *
 * One call is one run: it reads the site file at Inp and writes the clipped
 * edges and the hull-site ids to the file at Out. The result is 0, or 1 when
 * the run could not complete (memory exhausted, or the output file could not
 * be written); after a result of 1 the output file is empty.
 */
#ifndef THIESSEN_H
#define THIESSEN_H

#if defined(_WIN32) && !defined(_WIN64)
#define TPE_CALL __cdecl
#else
#define TPE_CALL
#endif

#if defined(_WIN32)
#if defined(THIESSEN_BUILDING)
#define TPE_EXPORT __declspec(dllexport)
#else
#define TPE_EXPORT __declspec(dllimport)
#endif
#else
#define TPE_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

TPE_EXPORT int TPE_CALL tpeThiessenRun(const char* Inp, const char* Out);

#ifdef __cplusplus
}
#endif

#endif
