// A short soak of an installed copy, low and high; `make soak` runs a million ticks.
#include "kit/soak.h"

#include <gtest/gtest.h>

TEST(Soak, TenThousandTicksKeepEveryPromise)
{
    for (bool high : {false, true}) {
        SCOPED_TRACE(high ? "high" : "low");
        soak::Figures f = soak::Soak(10000, 11, high);
        for (const std::string& v : f.violations)
            ADD_FAILURE() << v;
        EXPECT_EQ(f.ticks, 10000u);
        // The soak really went through the copy's paths.
        EXPECT_GE(f.switchOffs, 3u);
        EXPECT_GE(f.switchOns, 3u);
        EXPECT_GE(f.keyBytes, 100u);
        EXPECT_GE(f.swallowed, 1u);
        EXPECT_GE(f.hotkeys, 1u);
        EXPECT_GE(f.tones, 1u);
        EXPECT_GE(f.settings, 1u);
        EXPECT_GE(f.bypassed, 20u);
        EXPECT_GE(f.bypassWakes, 1u);
        EXPECT_GE(f.modeSetWakes, 1u);
        EXPECT_GE(f.mousePackets, 100u);
        EXPECT_GE(f.mouseWakes, 1u);
        EXPECT_GE(f.replies, 3u);
    }
}
