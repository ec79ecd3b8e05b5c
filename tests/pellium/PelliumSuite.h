// The engine under test, loaded by its path and initialised once for a suite,
// as the program loads it once for its run.
#pragma once

#include "wke/Wke.h"

#include "PelliumUnderTest.h"

#include <gtest/gtest.h>

class PelliumSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(WkeLoadLibrary(kPelliumUnderTest)) << "the engine under test was not loaded";
        wkeInitialize();
    }
    static void TearDownTestSuite() {
        wkeFinalize();
        WkeFreeLibrary();
    }
};
