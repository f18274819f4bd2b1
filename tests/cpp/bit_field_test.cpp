#include <gtest/gtest.h>
#include "register_model/bit_field.h"
TEST(BitField, Placeholder) { EXPECT_EQ(valdane::binaryString(5, 3), "101"); }
