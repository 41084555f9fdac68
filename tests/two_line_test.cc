#include "elements/two_line.h"
#include <gtest/gtest.h>
TEST(x, y) {}
