#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "app/drawable_size.h"
#include "app/end_check.h"
#include "app/end_time.h"
#include "app/frame_clock.h"

namespace vantreel {
namespace {

TEST(FrameClock, ConvertsNanosecondsInSinglePrecision) {
    // Converting through double first would round this to 0x1.03fb72p+0.
    EXPECT_EQ(secondsFromNanoseconds(1015555554), 0x1.03fb74p+0f);
    EXPECT_EQ(secondsFromNanoseconds(0), 0.0f);
    EXPECT_EQ(secondsFromNanoseconds(-500000000), -0.5f);
}

TEST(FrameClock, FirstTickMeasuresFromCreationAndLaterTicksFromThePrevious) {
    App clock;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const FrameInfo first = clock.tick();
    EXPECT_GT(first.time, 0.0f);
    EXPECT_EQ(first.deltaTime, first.time);
    EXPECT_EQ(first.duration, 0.0f);
    EXPECT_EQ(first.endTime, 0.0f);

    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const FrameInfo second = clock.tick();
    EXPECT_GT(second.time, first.time);
    EXPECT_GT(second.deltaTime, 0.0f);
    EXPECT_LT(second.deltaTime, second.time);
    EXPECT_NEAR(second.time, first.time + second.deltaTime, 1e-6f);
}

TEST(EndTime, EndsThreeAndThreeQuarterSecondsAfterTheSoundtrack) {
    EXPECT_EQ(renderEndSecondsForAudio(0.0f), 3.75f);
    EXPECT_EQ(renderEndSecondsForAudio(100.0f), 103.75f);
    EXPECT_EQ(renderEndSecondsForAudio(2.0f), 5.75f);
}

TEST(EndCheck, EndsAtOrPastTheEndTimeAndNeverWithoutOne) {
    struct Case {
        float time;
        float endTime;
        bool ended;
    };
    const Case cases[] = {
        {5.75f, 5.75f, true},        // equal ends: the comparison is >=
        {5.7499995f, 5.75f, false},  // one float below
        {9.0f, 5.75f, true},         // every later frame asks again
        {1.0e6f, 0.0f, false},       // no end time: runs until the user quits
        {0.0f, 0.0f, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(demoHasEnded(c.time, c.endTime), c.ended) << c.time << " vs " << c.endTime;
    }
}

TEST(DrawableSize, FullScreenIsAlways1080pAndWindowedFollowsThePixels) {
    struct Case {
        bool fullScreen;
        platform::Size bounds;
        double windowScale;
        double screenScale;
        double width;
        double height;
    };
    const Case cases[] = {
        {true, {1280, 720}, 1.0, 1.0, 1920, 1080},
        {true, {3840, 2160}, 2.0, 2.0, 1920, 1080},  // full screen on any display
        {false, {1280, 720}, 2.0, 1.0, 2560, 1440},
        {false, {1280, 720}, 0.0, 2.0, 2560, 1440},  // no window yet: the main screen's scale
        {false, {1000.5, 600.25}, 1.5, 1.0, 1500.75, 900.375},  // not rounded
    };
    for (const Case& c : cases) {
        const DrawableSize size =
            drawableSizeFor(c.fullScreen, c.bounds, c.windowScale, c.screenScale);
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
    }
}

TEST(DrawableSize, SurfaceTruncatesTowardZero) {
    const SurfaceSize surface = surfaceSizeFor({1500.75, 900.999});
    EXPECT_EQ(surface.width, 1500u);
    EXPECT_EQ(surface.height, 900u);
}

}  // namespace
}  // namespace vantreel
