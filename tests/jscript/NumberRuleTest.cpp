// The number rule that renders a script number as text: a table of fixed cases,
// then random doubles against an independent exact reference.
#include "tests/support/NumberReference.h"
#include "wke/JScript.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

double FromBits(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint64_t BitsOf(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

TEST(NumberRule, Table) {
    struct Case {
        double value;
        const wchar_t* text;
    };
    volatile double three = 3;  // kept from constant folding: the division happens at run time
    const Case cases[] = {
        // The examples that describe the rule.
        {3, L"3"},
        {2.5, L"2.5"},
        {-2.5, L"-2.5"},
        {0.1 + 0.2, L"0.3"},
        {1 / three, L"0.333333333333333"},
        {1200, L"1200"},
        {0.0001, L"0.0001"},
        {0.00001, L"1E-5"},
        {1e15, L"1E15"},
        {1.5e-7, L"1.5E-7"},
        // Rounding to 15 digits, up to a new leading digit included.
        {2 / three, L"0.666666666666667"},
        {-2 / three, L"-0.666666666666667"},
        {9.999999999999999, L"10"},
        {999999999999999.5, L"1E15"},
        {999999999999999.0, L"999999999999999"},
        {99999.99999999999, L"100000"},
        {0.000999999999999999999, L"0.001"},
        // An exact tie in the 16th digit rounds away from zero: 2^-22 = 2.384185791015625E-7.
        {std::ldexp(1.0, -22), L"2.38418579101563E-7"},
        {1000000000000005.0, L"1.00000000000001E15"},
        // The edges of the notations.
        {123456789012345.0, L"123456789012345"},
        {1234567890123456.0, L"1.23456789012346E15"},
        {1e14, L"100000000000000"},
        {0.001, L"0.001"},
        {0.00012345, L"0.00012345"},
        {0.000012345, L"1.2345E-5"},
        {1e16, L"1E16"},
        {-1e-5, L"-1E-5"},
        {1e100, L"1E100"},
        {1.25e-100, L"1.25E-100"},
        // Zeros and the extremes of the type.
        {0.0, L"0"},
        {-0.0, L"0"},
        {std::numeric_limits<double>::max(), L"1.79769313486232E308"},
        {-std::numeric_limits<double>::max(), L"-1.79769313486232E308"},
        {std::numeric_limits<double>::min(), L"2.2250738585072E-308"},
        {std::numeric_limits<double>::denorm_min(), L"4.94065645841247E-324"},
        // Not numbers and infinities keep their sign bit.
        {std::numeric_limits<double>::infinity(), L"INF"},
        {-std::numeric_limits<double>::infinity(), L"-INF"},
        {FromBits(0x7FF8000000000000ull), L"NAN"},
        {FromBits(0xFFF8000000000000ull), L"-NAN"},
        {FromBits(0x7FF0000000000001ull), L"NAN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bits " << std::hex << BitsOf(c.value));
        EXPECT_EQ(FormatNumber15(c.value, L"."), c.text);
    }
}

TEST(NumberRule, SeparatorIsTheGivenOneAndNeverAThousandsSeparator) {
    struct Case {
        double value;
        const wchar_t* separator;
        const wchar_t* text;
    };
    const Case cases[] = {
        {2.5, L",", L"2,5"},
        {-1234567.125, L",", L"-1234567,125"},
        {0.0001, L",", L"0,0001"},
        {1.5e-7, L",", L"1,5E-7"},
        {1200, L",", L"1200"},
        {3.25, L"::", L"3::25"},  // a setting may hold more than one character
    };
    for (const Case& c : cases) EXPECT_EQ(FormatNumber15(c.value, c.separator), c.text);
}

TEST(NumberRule, AgreesWithTheExactReferenceOnRandomDoubles) {
    // The reference itself on the table's hardest cases first, so that a fault in it shows as such.
    ASSERT_EQ(numberref::Reference(std::ldexp(1.0, -22)), L"2.38418579101563E-7");
    ASSERT_EQ(numberref::Reference(999999999999999.5), L"1E15");
    ASSERT_EQ(numberref::Reference(std::numeric_limits<double>::denorm_min()), L"4.94065645841247E-324");

    std::mt19937_64 random(20261215);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> exponent(-6, 18);
    int mismatches = 0;
    for (int i = 0; i < 100000; ++i) {
        // Half any bit pattern (every exponent, subnormals, NaNs and infinities),
        // half in and around the fixed notation's range, where most layouts differ.
        const double value = i % 2 ? FromBits(random())
                                   : (i % 4 ? 1 : -1) * mantissa(random) * std::pow(10.0, exponent(random));
        const std::wstring expected = numberref::Reference(value);
        const std::wstring actual = FormatNumber15(value, L".");
        if (actual != expected && ++mismatches <= 10)
            ADD_FAILURE() << std::hexfloat << value << ": got " << testing::PrintToString(actual) << ", reference "
                          << testing::PrintToString(expected);
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
