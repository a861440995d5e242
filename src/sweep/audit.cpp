// The audit build's comparisons; see audit.h.
#include "sweep/audit.h"

#ifdef THIESSEN_AUDIT
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

namespace tpe {

void auditFail(const char* why) {
    std::fprintf(stderr, "thiessen audit: %s\n", why);
    std::fflush(stderr);
    std::abort();
}

void auditWalk(const Halfedge* start, const Point* p, const Halfedge* answer, const Halfedge* expected) {
    if (answer == expected) return;
    std::fprintf(stderr,
                 "thiessen audit: search for (%.9g, %.9g) from %p gave %p, the plain walk %p\n",
                 static_cast<double>(p->x), static_cast<double>(p->y), static_cast<const void*>(start),
                 static_cast<const void*>(answer), static_cast<const void*>(expected));
    auditFail("the walk left the plain walk's answer");
}

namespace {

// Searches since the last full check, and the size of the structures then.
long long searchesSinceCheck;
long long lastCheckSize;

void checkNowImpl() {
    if (ELhash[0] != ELleftend || ELhash[ELhashsize - 1] != ELrightend) auditFail("an end slot lost its sentinel");
    if (ELleftend->left != nullptr || ELrightend->right != nullptr) auditFail("a sentinel has an outer neighbour");
    std::unordered_map<const Halfedge*, int> onList;
    long long n = 0;
    for (Halfedge* h = ELleftend; h != ELrightend; h = h->right) {
        if (h->right == nullptr || h->right->left != h) auditFail("the links of the list disagree");
        if (h != ELleftend) {
            if (h->edge == nullptr || h->edge == DeletedEdge) auditFail("a half-edge on the list has no live edge");
            onList[h] = 0;
        }
        if (++n > (1LL << 40)) auditFail("the list does not end");
    }
    std::unordered_map<const Halfedge*, int> refs;
    for (int32_t i = 1; i < ELhashsize - 1; ++i) {
        Halfedge* h = ELhash[i];
        if (h == nullptr) continue;
        if (h == ELrightend) auditFail("an interior slot holds the right sentinel");
        if (h != ELleftend && h->edge != DeletedEdge && onList.find(h) == onList.end())
            auditFail("a slot holds a live half-edge that is not on the list");
        ++refs[h];
    }
    for (const auto& r : refs)
        if (r.first->hashRefs != r.second) auditFail("hashRefs differs from the slots that refer to a half-edge");
    if (refs.find(ELleftend) == refs.end() && ELleftend->hashRefs != 0)
        auditFail("the left sentinel counts references that no slot holds");
    for (const auto& h : onList)
        if (refs.find(h.first) == refs.end() && h.first->hashRefs != 0)
            auditFail("a half-edge that no slot refers to counts references");
    lastCheckSize = n + ELhashsize;
}

}  // namespace

void auditBeachLine() {
    // A full check costs the size of the list and the table; checking when
    // the searches since the last check reach that size keeps the audit's
    // cost a constant factor of the run.
    if (++searchesSinceCheck < 16 + lastCheckSize / 4) return;
    searchesSinceCheck = 0;
    checkNowImpl();
}

void auditCheckNow() { checkNowImpl(); }

}  // namespace tpe
#endif
