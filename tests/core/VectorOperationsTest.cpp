/*
 * Compares the vector functions with plain scalar or double-precision references for lengths 0 to
 * 67, writing to separate arrays and in place. Arrays carry one extra slot with a marker value,
 * which must survive each call, so a write past the end is caught. Tables of cases drive the
 * functions of the same shape through shared tests; functions with other shapes have tests of
 * their own. Counts of zero or less must do nothing, null pointers and a zero constant divisor
 * must throw, and special values follow floating-point rules.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/vo/VectorOperations.h"

namespace vo = morvane::vo;
using vo::Complex;

namespace
{

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
// 67 is 64 + 3, so the lengths cover whole groups of 4, 8, 16, 32 and 64 elements as well as
// leftovers after them.
constexpr int maxLength = 67;
// Lies outside the input ranges of the tests, so copied input cannot be mistaken for it.
constexpr float canary = -12345.0f;

// Distance in units in the last place between a float and the float nearest
// the exact value; 0 when both are NaN or equal (signed zeros included).
std::int64_t ulpDistance(float actual, double exact)
{
    // The exact value is rounded to float first, so a correctly rounded result has distance 0.
    float const expected = static_cast<float>(exact);
    if (std::isnan(actual) && std::isnan(expected))
        return 0;
    if (actual == expected)
        return 0;
    // A mismatch between finite and non-finite values, or between two different non-finite ones,
    // returns a distance larger than any tolerance used here.
    if (std::isinf(actual) || std::isinf(expected) || std::isnan(actual) || std::isnan(expected))
        return std::numeric_limits<std::int32_t>::max();
    // Maps bit patterns to integers that rise with the float value, so neighbouring floats differ
    // by 1. Negative floats are stored as sign and magnitude and would otherwise count backwards.
    // Both zeros map to 0, and the smallest negative subnormal maps to -1.
    auto ordered = [](float v) {
        auto const bits = std::bit_cast<std::int32_t>(v);
        return bits < 0 ? static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min()) - bits
                        : static_cast<std::int64_t>(bits);
    };
    return std::llabs(ordered(actual) - ordered(expected));
}

// Stricter than ==: it tells 0 from -0, and it accepts NaN against NaN.
bool sameFloat(float a, float b)
{
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

// A fixed seed gives the same values on each run, so a failure can be repeated.
std::vector<float> randomValues(int n, unsigned seed, float low = -4.0f, float high = 4.0f)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(low, high);
    std::vector<float> v(static_cast<std::size_t>(n));
    for (auto& x : v)
        x = value(random);
    return v;
}

// Source arrays with one canary slot after the n elements, so writes past the
// end show up.
struct Buffers
{
    // The extra element also means that data() points to a real slot when n is 0. Three
    // consecutive seeds keep the arrays different from one another.
    Buffers(int n, unsigned seed, float low, float high)
        : a(randomValues(n + 1, seed, low, high)), b(randomValues(n + 1, seed + 1, low, high)),
          out(randomValues(n + 1, seed + 2, low, high))
    {
        // Each array gets the marker, because any of the three can be the destination.
        a[static_cast<std::size_t>(n)] = b[static_cast<std::size_t>(n)] = out[static_cast<std::size_t>(n)] = canary;
    }
    std::vector<float> a, b, out;
};

// Says which array receives the result: a separate one, or the first or second source.
enum class Placement
{
    distinct,
    inPlaceFirst,
    inPlaceSecond
};

// ---------------------------------------------------------------------------
// Element-wise members of two arrays against a scalar reference.

struct BinaryCase
{
    char const* name;
    std::function<void(float const*, float const*, float*, int)> member;
    std::function<float(float a, float b, float out)> reference; // out: destination's old value
};

// Failure messages name the member instead of dumping the case's bytes.
void PrintTo(BinaryCase const& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<BinaryCase> binaryCases()
{
    // The casts select the float overload, since add and multiply also exist for complex values.
    // The references show the operand order: subtract gives b - a and divide gives b / a, so the
    // first argument is the one taken away or divided by.
    return {
        {"add", static_cast<void (*)(float const*, float const*, float*, int)>(vo::add),
         [](float a, float b, float) { return a + b; }},
        {"subtract", vo::subtract, [](float a, float b, float) { return b - a; }},
        {"multiply", static_cast<void (*)(float const*, float const*, float*, int)>(vo::multiply),
         [](float a, float b, float) { return a * b; }},
        {"divide", vo::divide, [](float a, float b, float) { return b / a; }},
        {"minimum", vo::minimum, [](float a, float b, float) { return b < a ? b : a; }},
        {"maximum", vo::maximum, [](float a, float b, float) { return b > a ? b : a; }},
        {"addProduct", vo::addProduct, [](float a, float b, float out) { return out + a * b; }},
    };
}

class BinaryMember : public testing::TestWithParam<BinaryCase>
{};

TEST_P(BinaryMember, MatchesReferenceForEveryLengthAndPlacement)
{
    BinaryCase const& c = GetParam();
    for (Placement placement : {Placement::distinct, Placement::inPlaceFirst, Placement::inPlaceSecond})
        for (int n = 0; n <= maxLength; ++n)
        {
            // Values from 0.25 to 4 keep the divisor away from zero. The seed depends on n, so
            // different lengths see different data.
            Buffers buffers(n, static_cast<unsigned>(n) * 7u, 0.25f, 4.0f);
            std::vector<float> expected(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i)
            {
                // The destination's value before the call matters for addProduct. In place on the
                // first source it is a itself, so the result is a + a * b.
                float const old = placement == Placement::inPlaceFirst    ? buffers.a[i]
                                  : placement == Placement::inPlaceSecond ? buffers.b[i]
                                                                          : buffers.out[i];
                // Computed before the call, because writing in place destroys the inputs.
                expected[i] = c.reference(buffers.a[i], buffers.b[i], old);
            }
            float* destination = placement == Placement::inPlaceFirst    ? buffers.a.data()
                                 : placement == Placement::inPlaceSecond ? buffers.b.data()
                                                                         : buffers.out.data();
            c.member(buffers.a.data(), buffers.b.data(), destination, n);
            for (int i = 0; i < n; ++i)
                ASSERT_FLOAT_EQ(destination[i], expected[i])
                    << c.name << " n=" << n << " i=" << i << " placement=" << static_cast<int>(placement);
            // The marker sits right behind the last element that may be written.
            ASSERT_EQ(destination[n], canary) << c.name << " wrote past n=" << n;
        }
}

TEST_P(BinaryMember, NonPositiveCountTouchesNothing)
{
    BinaryCase const& c = GetParam();
    for (int n : {0, -1, -100})
    {
        // The count must be looked at before the pointers; otherwise the null arrays would throw.
        EXPECT_NO_THROW(c.member(nullptr, nullptr, nullptr, n)) << c.name;
        float a = 1.0f, b = 2.0f, out = canary;
        c.member(&a, &b, &out, n);
        EXPECT_EQ(out, canary) << c.name << " n=" << n;
    }
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(VectorOperations, BinaryMember, testing::ValuesIn(binaryCases()),
                         [](auto const& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// Members of one array (with constants) against a scalar reference.

struct UnaryCase
{
    char const* name;
    std::function<void(float const*, float*, int)> member;
    // Returns double so that sqrt, ln and exp are judged against a more precise result; out is the
    // destination's old value.
    std::function<double(float a, float out)> reference;
    float low, high;   // input range
    std::int64_t ulps; // allowed distance from the exact result
};

void PrintTo(UnaryCase const& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<UnaryCase> unaryCases()
{
    // Plain arithmetic must match the float reference exactly, and sqrt must be correctly rounded,
    // hence a distance of 0; ln and exp may be off by one. The factor 0.5 in
    // constantMultiplyAndAdd keeps the product exact, so a fused and a separate multiply and add
    // agree. Inputs to ln are positive, and exp within ±80 neither overflows nor becomes
    // subnormal.
    return {
        {"constantAdd", [](float const* a, float* o, int n) { vo::constantAdd(a, 1.5f, o, n); },
         [](float a, float) { return a + 1.5f; }, -4, 4, 0},
        {"constantSubtract", [](float const* a, float* o, int n) { vo::constantSubtract(a, 1.5f, o, n); },
         [](float a, float) { return a - 1.5f; }, -4, 4, 0},
        {"subtractFromConstant", [](float const* a, float* o, int n) { vo::subtractFromConstant(a, 1.5f, o, n); },
         [](float a, float) { return 1.5f - a; }, -4, 4, 0},
        {"constantMultiply", [](float const* a, float* o, int n) { vo::constantMultiply(a, -0.3f, o, n); },
         [](float a, float) { return a * -0.3f; }, -4, 4, 0},
        {"constantDivide", [](float const* a, float* o, int n) { vo::constantDivide(a, 3.0f, o, n); },
         [](float a, float) { return a / 3.0f; }, -4, 4, 0},
        {"constantMultiplyAndAdd", [](float const* a, float* o, int n) { vo::constantMultiplyAndAdd(a, 0.5f, o, n); },
         [](float a, float out) { return out + a * 0.5f; }, -4, 4, 0},
        {"bound", [](float const* a, float* o, int n) { vo::bound(a, o, -1.0f, 2.0f, n); },
         [](float a, float) { return a < -1.0f ? -1.0f : (a > 2.0f ? 2.0f : a); }, -4, 4, 0},
        {"upperBound", [](float const* a, float* o, int n) { vo::upperBound(a, o, 0.5f, n); },
         [](float a, float) { return std::min(a, 0.5f); }, -4, 4, 0},
        {"lowerBound", [](float const* a, float* o, int n) { vo::lowerBound(a, o, 0.5f, n); },
         [](float a, float) { return std::max(a, 0.5f); }, -4, 4, 0},
        {"abs", vo::abs, [](float a, float) { return std::fabs(a); }, -4, 4, 0},
        {"square", vo::square, [](float a, float) { return a * a; }, -4, 4, 0},
        {"sqrt", vo::sqrt, [](float a, float) { return std::sqrt(static_cast<double>(a)); }, 0, 100, 0},
        {"ln", vo::ln, [](float a, float) { return std::log(static_cast<double>(a)); }, 1e-3f, 1e3f, 1},
        {"exp", vo::exp, [](float a, float) { return std::exp(static_cast<double>(a)); }, -80, 80, 1},
    };
}

class UnaryMember : public testing::TestWithParam<UnaryCase>
{};

TEST_P(UnaryMember, MatchesReferenceForEveryLengthDistinctAndInPlace)
{
    UnaryCase const& c = GetParam();
    for (bool inPlace : {false, true})
        for (int n = 0; n <= maxLength; ++n)
        {
            Buffers buffers(n, 100u + static_cast<unsigned>(n), c.low, c.high);
            float* destination = inPlace ? buffers.a.data() : buffers.out.data();
            std::vector<double> expected(static_cast<std::size_t>(n));
            // Reads the destination before the call. In place it holds the input, so
            // constantMultiplyAndAdd is expected to give a + 0.5 a.
            for (int i = 0; i < n; ++i)
                expected[i] = c.reference(buffers.a[i], destination[i]);
            c.member(buffers.a.data(), destination, n);
            for (int i = 0; i < n; ++i)
                ASSERT_LE(ulpDistance(destination[i], expected[i]), c.ulps)
                    << c.name << " n=" << n << " i=" << i << " got " << destination[i] << " want " << expected[i]
                    << (inPlace ? " in place" : "");
            // In place this checks the marker behind the source array, otherwise the one behind
            // the separate output.
            ASSERT_EQ(destination[n], canary) << c.name << " wrote past n=" << n;
        }
}

TEST_P(UnaryMember, NonPositiveCountTouchesNothing)
{
    UnaryCase const& c = GetParam();
    for (int n : {0, -5})
    {
        // Null arrays are accepted when there is nothing to process.
        EXPECT_NO_THROW(c.member(nullptr, nullptr, n)) << c.name;
        float a = 1.0f, out = canary;
        c.member(&a, &out, n);
        EXPECT_EQ(out, canary) << c.name;
    }
}

TEST_P(UnaryMember, NullArrayThrowsVectorLibraryError)
{
    UnaryCase const& c = GetParam();
    float value = 1.0f;
    // With a positive count each pointer is checked, first the source and then the destination.
    EXPECT_THROW(c.member(nullptr, &value, 1), std::runtime_error) << c.name;
    EXPECT_THROW(c.member(&value, nullptr, 1), std::runtime_error) << c.name;
}

INSTANTIATE_TEST_SUITE_P(VectorOperations, UnaryMember, testing::ValuesIn(unaryCases()),
                         [](auto const& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------

TEST(VectorOperations, OperandOrderOfSubtractAndDivide)
{
    float const a[] = {2.0f, 4.0f};
    float const b[] = {10.0f, 1.0f};
    float out[2];
    // The first array is subtracted from the second: 10 - 2 = 8 and 1 - 4 = -3.
    vo::subtract(a, b, out, 2);
    EXPECT_EQ(out[0], 8.0f);
    EXPECT_EQ(out[1], -3.0f);
    // The second array is divided by the first: 10 / 2 = 5 and 1 / 4 = 0.25.
    vo::divide(a, b, out, 2);
    EXPECT_EQ(out[0], 5.0f);
    EXPECT_EQ(out[1], 0.25f);
}

TEST(VectorOperations, ConstantMultiplyAndAddAccumulates)
{
    float const a[] = {1.0f, 2.0f, 3.0f};
    float out[] = {10.0f, 20.0f, 30.0f};
    // Two calls add 2a each time, so the first element goes from 10 to 12 to 14. A version that
    // overwrites the output would give 2.
    vo::constantMultiplyAndAdd(a, 2.0f, out, 3);
    vo::constantMultiplyAndAdd(a, 2.0f, out, 3);
    EXPECT_THAT(out, testing::ElementsAre(14.0f, 28.0f, 42.0f));
}

TEST(VectorOperations, CopyMovesOverlappingRangesAsThroughATemporary)
{
    // Negative shifts move data down and positive ones up. With a shift of 1, copying one element
    // at a time from the front would spread the first value over the whole range, so the direction
    // has to follow the overlap.
    for (int shift : {-5, -1, 0, 1, 5})
        for (int n = 0; n <= maxLength; ++n)
        {
            // The highest slot written is 5 + 5 + 66 = 76 and the lowest is 0, so all shifts stay
            // inside the 78 elements.
            std::vector<float> data(maxLength + 11);
            for (std::size_t i = 0; i < data.size(); ++i)
                data[i] = static_cast<float>(i);
            // The comparison needs this snapshot, because overlapping copies overwrite part of the
            // source.
            std::vector<float> const original = data;
            int const from = 5;
            vo::copy(data.data() + from, data.data() + from + shift, n);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(data[static_cast<std::size_t>(from + shift + i)],
                          original[static_cast<std::size_t>(from + i)])
                    << "shift " << shift << " n " << n << " i " << i;
        }

    std::vector<Complex> spectrum(20);
    for (std::size_t i = 0; i < spectrum.size(); ++i)
        spectrum[i] = {static_cast<float>(i), -static_cast<float>(i)};
    // Elements 0 to 14 move to 3 to 17, so twelve positions belong to both ranges.
    vo::copy(spectrum.data(), spectrum.data() + 3, 15);
    for (int i = 0; i < 15; ++i)
        ASSERT_EQ(spectrum[static_cast<std::size_t>(i + 3)], Complex(static_cast<float>(i), -static_cast<float>(i)));
}

TEST(VectorOperations, SetAndZeroFillExactlyNElements)
{
    for (int n = 0; n <= maxLength; ++n)
    {
        std::vector<float> real(static_cast<std::size_t>(n) + 1, canary);
        vo::setToValue(2.5f, real.data(), n);
        // The end minus one leaves the marker out of the count, so exactly the n elements in front
        // of it must be set.
        ASSERT_EQ(std::count(real.begin(), real.end() - 1, 2.5f), n);
        vo::setToZero(real.data(), n);
        ASSERT_EQ(std::count(real.begin(), real.end() - 1, 0.0f), n);
        ASSERT_EQ(real.back(), canary);

        // The marker fills both parts, so overwriting just the real or imaginary half would be
        // noticed.
        std::vector<Complex> bins(static_cast<std::size_t>(n) + 1, Complex(canary, canary));
        vo::setToValue(Complex(1.0f, -2.0f), bins.data(), n);
        ASSERT_EQ(std::count(bins.begin(), bins.end() - 1, Complex(1.0f, -2.0f)), n);
        vo::setToZero(bins.data(), n);
        ASSERT_EQ(std::count(bins.begin(), bins.end() - 1, Complex()), n);
        ASSERT_EQ(bins.back(), Complex(canary, canary));
    }
}

TEST(VectorOperations, ReverseFlipsEveryLength)
{
    for (int n = 0; n <= maxLength; ++n)
    {
        std::vector<float> const a = randomValues(n, 3u);
        std::vector<float> out(static_cast<std::size_t>(n) + 1, canary);
        vo::reverse(a.data(), out.data(), n);
        // Element i comes from n - 1 - i, so the middle element of an odd length stays where it
        // is.
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(out[static_cast<std::size_t>(i)], a[static_cast<std::size_t>(n - 1 - i)]) << n;
        ASSERT_EQ(out.back(), canary);
    }
}

TEST(VectorOperations, ReductionsMatchDoubleReference)
{
    for (int n = 0; n <= maxLength; ++n)
    {
        std::vector<float> const a = randomValues(n, 11u + static_cast<unsigned>(n));
        std::vector<float> const b = randomValues(n, 12u + static_cast<unsigned>(n));
        // Summed in double, so the rounding error of the reference is negligible next to that of
        // the float functions.
        double sum = 0, squares = 0, dot = 0, maxAbs = 0, absSum = 0;
        for (int i = 0; i < n; ++i)
        {
            sum += a[i];
            squares += static_cast<double>(a[i]) * a[i];
            dot += static_cast<double>(a[i]) * b[i];
            maxAbs = std::max(maxAbs, static_cast<double>(std::fabs(a[i])));
            // Gathers the sizes of all summands without their signs. Positive and negative terms
            // can cancel to almost nothing, so an error relative to the final sum would be far too
            // strict. The added 1 keeps the tolerance above zero for an empty array.
            absSum += std::fabs(a[i]) + std::fabs(static_cast<double>(a[i]) * b[i]);
        }
        double const tolerance = 1e-6 * (absSum + 1.0);
        EXPECT_NEAR(vo::calcSum(a.data(), n), sum, tolerance) << n;
        EXPECT_NEAR(vo::dotProduct(a.data(), b.data(), n), dot, tolerance) << n;
        EXPECT_FLOAT_EQ(vo::calcMaxAbs(a.data(), n), static_cast<float>(maxAbs)) << n;
        // An empty array has level 0; dividing by its length would give NaN.
        EXPECT_FLOAT_EQ(vo::calcRms(a.data(), n), n > 0 ? static_cast<float>(std::sqrt(squares / n)) : 0.0f) << n;
    }
    // These counts give 0 without touching the null pointers.
    for (int n : {0, -3})
    {
        EXPECT_EQ(vo::calcSum(nullptr, n), 0.0f);
        EXPECT_EQ(vo::calcRms(nullptr, n), 0.0f);
        EXPECT_EQ(vo::calcMaxAbs(nullptr, n), 0.0f);
        EXPECT_EQ(vo::dotProduct(nullptr, nullptr, n), 0.0f);
    }
}

TEST(VectorOperations, RmsOfLargeValuesDoesNotOverflow)
{
    // The square, 1e60, is far above the float maximum of about 3.4e38, so squaring in single
    // precision would give infinity instead of 1e30.
    std::vector<float> const a(100, 1e30f);
    EXPECT_FLOAT_EQ(vo::calcRms(a.data(), 100), 1e30f);
}

TEST(VectorOperations, ConstantDivideByZeroThrowsLibraryError)
{
    float const a[] = {1.0f, 2.0f};
    float out[] = {canary, canary};
    // Negative zero is zero as well and must be refused in the same way.
    for (float zero : {0.0f, -0.0f})
    {
        try
        {
            vo::constantDivide(a, zero, out, 2);
            FAIL() << "no exception";
        }
        catch (std::runtime_error const& e)
        {
            EXPECT_THAT(e.what(), testing::StartsWith("IPP exception: "));
            EXPECT_THAT(e.what(), testing::HasSubstr("Division by zero"));
        }
        // The divisor is checked before anything is written, so the output keeps its marker.
        EXPECT_EQ(out[0], canary);
    }
    // With no elements the call does nothing, and the zero divisor is not an error.
    EXPECT_NO_THROW(vo::constantDivide(a, 0.0f, out, 0));
}

TEST(VectorOperations, NullPointerErrorNamesTheProblem)
{
    float a = 1.0f;
    try
    {
        // Only the second source is null, and the message must name that cause.
        vo::add(&a, nullptr, &a, 1);
        FAIL() << "no exception";
    }
    catch (std::runtime_error const& e)
    {
        EXPECT_THAT(e.what(), testing::StartsWith("IPP exception: Null pointer"));
    }
}

TEST(VectorOperations, ElementwiseDivisionAndLogarithmFollowIeeeWithoutThrowing)
{
    // divide takes the divisors first, so the quotients are 1 / 0, 1 / -0, 0 / 0 and infinity / 2.
    // Only a constant divisor of zero is an error; here the results are infinities and NaN.
    float const divisors[] = {0.0f, -0.0f, 0.0f, 2.0f};
    float const dividends[] = {1.0f, 1.0f, 0.0f, inf};
    float quotients[4];
    EXPECT_NO_THROW(vo::divide(divisors, dividends, quotients, 4));
    EXPECT_EQ(quotients[0], inf);
    EXPECT_EQ(quotients[1], -inf);
    EXPECT_TRUE(std::isnan(quotients[2]));
    EXPECT_EQ(quotients[3], inf);

    struct
    {
        // Each row gives x and the expected ln(x) and exp(x). exp(100) overflows because float
        // ends near e^88.7, and exp(-200) underflows to 0. The literal 1e-45f becomes the smallest
        // subnormal, 2^-149, whose logarithm is about -103.28.
        float x, ln, exp;
    } const table[] = {
        {0.0f, -inf, 1.0f},        {-0.0f, -inf, 1.0f},
        {-1.0f, nan, 0.36787944f}, {inf, inf, inf},
        {-inf, nan, 0.0f},         {nan, nan, nan},
        {1.0f, 0.0f, 2.7182817f},  {100.0f, 4.6051702f, inf},
        {-200.0f, nan, 0.0f},      {1e-45f, -103.27893f, 1.0f},
    };
    for (auto const& row : table)
    {
        float ln = 0, exp = 0;
        vo::ln(&row.x, &ln, 1);
        vo::exp(&row.x, &exp, 1);
        EXPECT_TRUE(sameFloat(ln, row.ln) || ulpDistance(ln, row.ln) <= 1) << "ln(" << row.x << ") = " << ln;
        EXPECT_TRUE(sameFloat(exp, row.exp) || ulpDistance(exp, row.exp) <= 1) << "exp(" << row.x << ") = " << exp;
    }
}

TEST(VectorOperations, LnAndExpStayWithinOneUlpOverTheirWholeDomain)
{
    std::mt19937 random(5);
    constexpr int n = 200000;
    std::vector<float> x(n), out(n);
    // Uniform over bit patterns: every binade of positive floats, subnormals included.
    for (auto& v : x)
        v = std::bit_cast<float>(static_cast<std::uint32_t>(random() % 0x7f800000u));
    // The modulus is the bit pattern of infinity, so every x is finite and not negative. A zero
    // could be drawn and would be expected to give negative infinity.
    vo::ln(x.data(), out.data(), n);
    for (int i = 0; i < n; ++i)
        ASSERT_LE(ulpDistance(out[i], std::log(static_cast<double>(x[i]))), 1) << "ln(" << x[i] << ")";

    // Both ends lie just beyond the useful range: below about -103.97 the result rounds to 0, and
    // above about 88.72 it is infinity. Subnormal results in between are covered too.
    std::uniform_real_distribution<float> exponent(-104.0f, 89.0f);
    for (auto& v : x)
        v = exponent(random);
    vo::exp(x.data(), out.data(), n);
    // The double reference is rounded to float inside ulpDistance, so an overflowing input expects
    // infinity.
    for (int i = 0; i < n; ++i)
        ASSERT_LE(ulpDistance(out[i], std::exp(static_cast<double>(x[i]))), 1) << "exp(" << x[i] << ")";
}

TEST(VectorOperations, BoundsLetNaNThroughAndApplyLowBeforeHigh)
{
    float const a[] = {nan, -5.0f, 0.5f, 3.0f, 7.0f};
    float out[5];
    vo::lowerBound(a, out, 0.0f, 5);
    // A limit built on std::min or std::max with the operands in the wrong order would replace the
    // NaN by the limit.
    EXPECT_TRUE(std::isnan(out[0]));
    vo::upperBound(a, out, 0.0f, 5);
    EXPECT_TRUE(std::isnan(out[0]));
    vo::bound(a, out, 0.0f, 1.0f, 5);
    EXPECT_TRUE(std::isnan(out[0]));
    // With limits 0 and 1, -5 rises to 0, 0.5 stays, and 3 and 7 both fall to 1.
    EXPECT_THAT(std::vector<float>(out + 1, out + 5), testing::ElementsAre(0.0f, 0.5f, 1.0f, 1.0f));

    // low > high: below low becomes low; otherwise above high becomes high.
    vo::bound(a, out, 5.0f, 1.0f, 5);
    EXPECT_TRUE(std::isnan(out[0]));
    // With low 5 and high 1, the values -5, 0.5 and 3 are below 5 and become 5; they are not
    // lowered to 1 afterwards. Only 7 passes the low limit and is then cut to 1.
    EXPECT_THAT(std::vector<float>(out + 1, out + 5), testing::ElementsAre(5.0f, 5.0f, 5.0f, 1.0f));
}

// ---------------------------------------------------------------------------
// Complex members.

std::vector<Complex> randomSpectrum(int n, unsigned seed)
{
    // Draws 2n floats and pairs neighbours: element i takes its real part from 2i and its
    // imaginary part from 2i + 1.
    std::vector<float> const parts = randomValues(2 * n, seed);
    std::vector<Complex> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<std::size_t>(i)] = {parts[2 * i], parts[2 * i + 1]};
    return v;
}

// All cases share one signature, so functions that take a float array or a constant as their
// second operand are wrapped in lambdas.
struct ComplexCase
{
    char const* name;
    std::function<void(Complex const*, Complex const*, Complex*, int)> member;
    // Works in double, so its own rounding is small next to that of the tested functions.
    std::function<std::complex<double>(std::complex<double>, std::complex<double>)> reference;
    bool usesComplexSecond; // whether the destination may be the second array
};

TEST(VectorOperations, ComplexElementwiseMembersMatchReferenceInAndOutOfPlace)
{
    // multiplyConjugate conjugates the second operand, not the first; swapping them would flip the
    // sign of the imaginary part.
    ComplexCase const cases[] = {
        {"add", static_cast<void (*)(Complex const*, Complex const*, Complex*, int)>(vo::add),
         [](auto a, auto b) { return a + b; }, true},
        {"multiply", static_cast<void (*)(Complex const*, Complex const*, Complex*, int)>(vo::multiply),
         [](auto a, auto b) { return a * b; }, true},
        {"multiplyConjugate", vo::multiplyConjugate, [](auto a, auto b) { return a * std::conj(b); }, true},
        {"multiplyByReal",
         [](Complex const* a, Complex const* b, Complex* out, int n) {
             // This member takes real gains, so the real parts of b are copied into a float array
             // and its imaginary parts play no role.
             std::vector<float> gains(static_cast<std::size_t>(n));
             for (int i = 0; i < n; ++i)
                 gains[static_cast<std::size_t>(i)] = b[i].real();
             vo::multiply(a, gains.data(), out, n);
         },
         [](auto a, auto b) { return a * b.real(); }, false},
        {"constantMultiply",
         [](Complex const* a, Complex const*, Complex* out, int n) { vo::constantMultiply(a, 0.75f, out, n); },
         [](auto a, auto) { return a * 0.75; }, false},
    };
    for (auto const& c : cases)
        for (int placement = 0; placement < 3; ++placement)
            for (int n = 0; n <= maxLength; ++n)
            {
                std::vector<Complex> a = randomSpectrum(n, 40u + static_cast<unsigned>(n));
                std::vector<Complex> b = randomSpectrum(n, 41u + static_cast<unsigned>(n));
                std::vector<Complex> out(static_cast<std::size_t>(n) + 1, Complex(canary, canary));
                std::vector<std::complex<double>> expected(static_cast<std::size_t>(n));
                // The reference must see the inputs before an in-place call overwrites them.
                for (int i = 0; i < n; ++i)
                    expected[i] = c.reference(std::complex<double>(a[i]), std::complex<double>(b[i]));
                bool const secondIsComplexSource = c.usesComplexSecond;
                // Writing to b is tested only for functions that really read b as a complex array.
                if (placement == 2 && !secondIsComplexSource)
                    continue;
                Complex* destination = placement == 1 ? a.data() : placement == 2 ? b.data() : out.data();
                c.member(a.data(), b.data(), destination, n);
                for (int i = 0; i < n; ++i)
                {
                    // The tolerance is absolute because a part of a product is a sum or difference
                    // of two products and can come out near zero, where a relative limit would be
                    // too strict.
                    ASSERT_NEAR(destination[i].real(), expected[i].real(), 1e-5) << c.name << " n=" << n << " i=" << i;
                    ASSERT_NEAR(destination[i].imag(), expected[i].imag(), 1e-5) << c.name << " n=" << n << " i=" << i;
                }
                ASSERT_EQ(out.back(), Complex(canary, canary)) << c.name;
            }
}

TEST(VectorOperations, MagnitudesPowersAndPhasesMatchReference)
{
    for (int n = 0; n <= maxLength; ++n)
    {
        std::vector<Complex> const a = randomSpectrum(n, 60u + static_cast<unsigned>(n));
        std::vector<float> magnitude(static_cast<std::size_t>(n) + 1, canary), power(magnitude), phase(magnitude);
        vo::calcMagnitudes(a.data(), magnitude.data(), n);
        vo::calcPowers(a.data(), power.data(), n);
        vo::calcPhases(a.data(), phase.data(), n);
        std::vector<Complex> polar(static_cast<std::size_t>(n) + 1, Complex(canary, canary));
        // Feeding the computed magnitude and phase back in must return the original spectrum,
        // which also ties the three functions to one angle convention.
        vo::convertPolarToCartesian(magnitude.data(), phase.data(), polar.data(), n);
        for (int i = 0; i < n; ++i)
        {
            double const re = a[i].real(), im = a[i].imag();
            // Distance 0 means the magnitude has to equal the double result rounded to float.
            ASSERT_LE(ulpDistance(magnitude[i], std::hypot(re, im)), 0) << n << " " << i;
            ASSERT_NEAR(power[i], re * re + im * im, 1e-5 * (re * re + im * im)) << n << " " << i;
            // Phases may be two float steps away from the double reference.
            ASSERT_LE(ulpDistance(phase[i], std::atan2(im, re)), 2) << n << " " << i;
            ASSERT_NEAR(polar[i].real(), re, 1e-6 * (1 + magnitude[i])) << n << " " << i; // back to the start
            ASSERT_NEAR(polar[i].imag(), im, 1e-6 * (1 + magnitude[i])) << n << " " << i;
        }
        ASSERT_EQ(magnitude.back(), canary);
        ASSERT_EQ(power.back(), canary);
        ASSERT_EQ(phase.back(), canary);
        ASSERT_EQ(polar.back(), Complex(canary, canary));
    }
    // The first length is about 4.24e38, which no finite float can hold. The second has subnormal
    // parts whose squares vanish in single precision, although the length, about 1.41e-40, can be
    // represented.
    Complex const huge[] = {{3e38f, 3e38f}, {1e-40f, 1e-40f}};
    float magnitude[2];
    vo::calcMagnitudes(huge, magnitude, 2);
    EXPECT_EQ(magnitude[0], inf); // beyond FLT_MAX, not an intermediate overflow
    EXPECT_FLOAT_EQ(magnitude[1], static_cast<float>(std::hypot(1e-40, 1e-40)));
    // The length is about 2.24e38 and fits into a float, but the squares of the parts do not, so
    // squaring in single precision would wrongly give infinity.
    Complex const big[] = {{2e38f, 1e38f}};
    vo::calcMagnitudes(big, magnitude, 1);
    EXPECT_LE(ulpDistance(magnitude[0], std::hypot(2e38, 1e38)), 0);
}

TEST(VectorOperations, PhaseFollowsAtan2ForZerosInfinitiesAndNaN)
{
    // Each value is used as real and as imaginary part, which gives 81 pairs. Signed zeros matter:
    // a negative real axis gives π when the imaginary part is 0 and -π when it is -0.
    float const parts[] = {0.0f, -0.0f, 1.0f, -1.0f, inf, -inf, nan, 1e-30f, 1e30f};
    for (float re : parts)
        for (float im : parts)
        {
            Complex const z(re, im);
            float phase = 0;
            vo::calcPhases(&z, &phase, 1);
            // std::atan2 settles the sign of zero and the quadrant; finite results may differ from
            // the double value by two steps.
            float const expected = std::atan2(im, re);
            EXPECT_TRUE(sameFloat(phase, expected) || ulpDistance(phase, std::atan2(double(im), double(re))) <= 2)
                << "atan2(" << im << ", " << re << ") = " << phase << ", want " << expected;
        }

    std::mt19937 random(9);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> scale(-40, 40);
    constexpr int n = 100000;
    std::vector<Complex> z(n);
    std::vector<float> phase(n);
    // Each part gets its own power of two between -40 and 40, so the ratio of the parts ranges
    // from tiny to huge and all quadrants occur.
    for (auto& v : z)
        v = {std::ldexp(unit(random), scale(random)), std::ldexp(unit(random), scale(random))};
    vo::calcPhases(z.data(), phase.data(), n);
    for (int i = 0; i < n; ++i)
        ASSERT_LE(ulpDistance(phase[i], std::atan2(double(z[i].imag()), double(z[i].real()))), 2) << z[i];
}

TEST(VectorOperations, PolarToCartesianIsAccurateForEveryPhase)
{
    std::mt19937 random(13);
    std::uniform_real_distribution<float> small(-7.0f, 7.0f);
    std::uniform_real_distribution<float> large(-8192.0f, 8192.0f);
    constexpr int n = 100000;
    std::vector<float> magnitude(n), phase(n);
    for (int i = 0; i < n; ++i)
    {
        // Magnitudes cycle through 0.5 to 6.5, so an error that grows with the magnitude stays
        // visible against the scaled tolerance.
        magnitude[i] = 0.5f + static_cast<float>(i % 7);
        // Odd indices stay within about one turn of zero; even ones reach ±8192, where taking off
        // full turns needs extra precision.
        phase[i] = (i % 2) ? small(random) : large(random);
    }
    // Phases outside the polynomial's range and non-finite ones.
    float const special[] = {1e6f, -3e7f, 8192.5f, inf, -inf, nan, 0.0f, -0.0f};
    // Overwrites the first eight random phases; the sign check at the end relies on -0 being at
    // index 7.
    for (int i = 0; i < 8; ++i)
        phase[static_cast<std::size_t>(i)] = special[i];
    std::vector<Complex> out(n);
    vo::convertPolarToCartesian(magnitude.data(), phase.data(), out.data(), n);
    for (int i = 0; i < n; ++i)
    {
        // The float phase converts to double exactly, so the reference uses the very angle that
        // was passed in.
        double const re = magnitude[i] * std::cos(static_cast<double>(phase[i]));
        double const im = magnitude[i] * std::sin(static_cast<double>(phase[i]));
        // Infinite and NaN phases have no sine or cosine, so both parts must be NaN. They are
        // handled apart because a comparison with a tolerance always fails on NaN.
        if (std::isnan(re))
        {
            ASSERT_TRUE(std::isnan(out[i].real()) && std::isnan(out[i].imag())) << phase[i];
            continue;
        }
        // Scales with the magnitude: for 6.5 an error of about 1.6e-6 is allowed.
        double const tolerance = 2.5e-7 * magnitude[i];
        ASSERT_NEAR(out[i].real(), re, tolerance) << "phase " << phase[i];
        ASSERT_NEAR(out[i].imag(), im, tolerance) << "phase " << phase[i];
    }
    // The tolerance check above cannot tell 0 from -0, so the sign is tested separately.
    EXPECT_TRUE(std::signbit(out[7].imag())); // sin(−0) = −0
}

} // namespace
