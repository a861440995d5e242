// A test fixture with a run whose sweep has empty record pools of three
// records a block, for the tests that call bisect, intersect and the
// geometry on the sweep's own records; the pools are given back after each
// test.
#ifndef THIESSEN_TESTS_SWEEP_FIXTURE_H
#define THIESSEN_TESTS_SWEEP_FIXTURE_H

#include <gtest/gtest.h>

#include "defs.h"
#include "run/run.h"
#include "sweep/sweep.h"

class SweepRecordsTest : public ::testing::Test {
  protected:
    tpe::Run run;
    tpe::Sweep& S = run.sweep;

    void SetUp() override {
        S.sqrt_nsites = 3;
        tpe::freeinit(&S.sfl, sizeof(tpe::Site));
        tpe::freeinit(&S.efl, sizeof(tpe::Edge));
        S.nedges = 0;
    }
    void TearDown() override {
        tpe::freeinit(&S.sfl, sizeof(tpe::Site));
        tpe::freeinit(&S.efl, sizeof(tpe::Edge));
        S.releasePoolBlocks();
    }
};

#endif
