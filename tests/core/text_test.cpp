#include <gtest/gtest.h>

#include "common/text.h"

TEST(ParseNumber, TakesLeadingDigitsAndSign)
{
    struct Case { const char* text; int value; } cases[] = {
        {"-12x", -12}, {"x", 0}, {"", 0}, {"007", 7}, {" 5", 0}, {"+5", 0},
        {"4294967297", 1}, {"-", 0}, {"12,34", 12},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value, parseNumber(c.text)) << "text «" << c.text << "»";
}
