#include <gtest/gtest.h>

#include "interval/box.h"
#include "interval/elementary.h"
#include "interval/fp_guard.h"
#include "interval/interval.h"

using namespace quorvane;

TEST(Interval, DefaultIsPointZero) {
    interval x;
    EXPECT_EQ(lower(x), 0.0);
    EXPECT_EQ(upper(x), 0.0);
    EXPECT_EQ(width(x), 0.0);
    EXPECT_FALSE(x.empty);
}
