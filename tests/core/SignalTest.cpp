#include <gtest/gtest.h>

#include "core/audio/Signal.h"

using morvane::audio::Signal32;

TEST(Signal, CopySharesStoreUntilWrite)
{
    Signal32 a(1, 4, 1.0f);
    Signal32 b = a;
    b.setToValue(2.0f);
    EXPECT_EQ(a.getChannel(0)[0], 1.0f);
}
