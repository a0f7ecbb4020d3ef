#include <gtest/gtest.h>
#include "analyse/measures.h"
TEST(Quantile, Known) {
    EXPECT_NEAR(normal_quantile(0.975), 1.959963984540054, 1e-12);
}
