// The time reader on its own: exact decimal reading, rounding, and the limits of the syntax.
#include "frontend/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstring>
#include <regex>
#include <string>

namespace {

struct NumberCase {
    const char* text;       // as the parser hands it over: upper case, at most 9 characters
    NumberOutcome outcome;
    int32_t value;          // only for NumberRead
};

std::string Describe(const NumberCase& c)
{
    return std::string("\"") + c.text + "\"";
}

NumberOutcome Read(const char* text, int32_t& value)
{
    return ReadRoundedNumber(text, uint8_t(std::strlen(text)), value);
}

// Every shape the syntax allows, the rounding of halves in both directions, and the exponent.
const NumberCase Readable[] = {
    {"15", NumberRead, 15},
    {"0", NumberRead, 0},
    {"000000007", NumberRead, 7},
    {"+3", NumberRead, 3},
    {"-3", NumberRead, -3},
    {"2.5", NumberRead, 3},
    {"2.4", NumberRead, 2},
    {"2.4999999", NumberRead, 2},
    {"-2.5", NumberRead, -3},
    {"-2.4", NumberRead, -2},
    {"-0.4", NumberRead, 0},
    {"-0.5", NumberRead, -1},
    {"0.5", NumberRead, 1},
    {"1.", NumberRead, 1},
    {".", NumberRead, 0},
    {"-.", NumberRead, 0},
    {".5", NumberRead, 1},
    {".49", NumberRead, 0},
    {"9999999.5", NumberRead, 10000000},
    {"999999999", NumberRead, 999999999},
    {"1E1", NumberRead, 10},
    {"1E+5", NumberRead, 100000},
    {"1.5E1", NumberRead, 15},
    {"25E-1", NumberRead, 3},
    {"-25E-1", NumberRead, -3},
    {"5E-1", NumberRead, 1},
    {"4.9E-1", NumberRead, 0},
    {".05E1", NumberRead, 1},
    {"1E0000001", NumberRead, 10},     // leading zeros of the exponent do not count
    {"1E-63", NumberRead, 0},
    {"1E-000063", NumberRead, 0},
    {"-1E-63", NumberRead, 0},
    {"999E-10", NumberRead, 0},        // beyond nine places: far below one half
    {"5E-9", NumberRead, 0},
    {"0E63", NumberRead, 0},
    {".E5", NumberRead, 0},
    {"1E9", NumberRead, 1000000000},
    {"2147483E3", NumberRead, 2147483000},
    {"-214748E4", NumberRead, -2147480000},
    {"2.147E9", NumberRead, 2147000000},
};

const NumberCase TooLarge[] = {
    {"5E9", NumberTooLarge, 0},
    {"1E10", NumberTooLarge, 0},
    {"2147484E3", NumberTooLarge, 0},
    {"2.148E9", NumberTooLarge, 0},
    {"-2.148E9", NumberTooLarge, 0},
    {"-214749E4", NumberTooLarge, 0},
    {"1E38", NumberTooLarge, 0},
    {"1.7E38", NumberTooLarge, 0},     // the largest magnitude that still reads
    {"1.70E38", NumberTooLarge, 0},
    {"17E37", NumberTooLarge, 0},
    {"0017E37", NumberTooLarge, 0},
    {"-1.7E38", NumberTooLarge, 0},
    {"9E37", NumberTooLarge, 0},
};

const NumberCase Illegal[] = {
    {"", NumberIllegal, 0},
    {"+", NumberIllegal, 0},
    {"-", NumberIllegal, 0},
    {"++1", NumberIllegal, 0},
    {"+-1", NumberIllegal, 0},
    {"E5", NumberIllegal, 0},
    {"1E", NumberIllegal, 0},
    {"1E+", NumberIllegal, 0},
    {"1E-", NumberIllegal, 0},
    {"1E+-5", NumberIllegal, 0},
    {"1E5.5", NumberIllegal, 0},
    {"1EE5", NumberIllegal, 0},
    {"1.2.3", NumberIllegal, 0},
    {"..", NumberIllegal, 0},
    {"1X", NumberIllegal, 0},
    {"X", NumberIllegal, 0},
    {"5S", NumberIllegal, 0},          // the caller removes one S, never the reader
    {"1-", NumberIllegal, 0},
    {"1E64", NumberIllegal, 0},
    {"1E-64", NumberIllegal, 0},
    {"0E64", NumberIllegal, 0},        // the exponent's range holds even for zero
    {"1E-640", NumberIllegal, 0},
    {"1E63", NumberIllegal, 0},
    {"1.71E38", NumberIllegal, 0},
    {"1.8E38", NumberIllegal, 0},
    {"-1.8E38", NumberIllegal, 0},
    {"00018E37", NumberIllegal, 0},
    {"99E37", NumberIllegal, 0},
    {"2E38", NumberIllegal, 0},
    {"1E39", NumberIllegal, 0},
};

void Check(const NumberCase& c)
{
    int32_t value = 0x5A5A5A5A;
    NumberOutcome outcome = Read(c.text, value);
    EXPECT_EQ(outcome, c.outcome) << Describe(c);
    if (c.outcome == NumberRead && outcome == NumberRead) {
        EXPECT_EQ(value, c.value) << Describe(c);
    }
}

TEST(TimeNumber, ReadsAndRoundsHalvesAwayFromZero)
{
    for (const NumberCase& c : Readable)
        Check(c);
}

TEST(TimeNumber, ReportsValuesBeyondSignedThirtyTwoBitsAsTooLarge)
{
    for (const NumberCase& c : TooLarge)
        Check(c);
}

TEST(TimeNumber, RefusesWhatIsNotANumberOrLiesBeyondTheMagnitudeBound)
{
    for (const NumberCase& c : Illegal)
        Check(c);
}

// The parser hands over a length; bytes behind it must not be looked at.
TEST(TimeNumber, ReadsOnlyTheGivenLength)
{
    int32_t value = 0;
    EXPECT_EQ(ReadRoundedNumber("12X", 2, value), NumberRead);
    EXPECT_EQ(value, 12);
    EXPECT_EQ(ReadRoundedNumber("5S", 1, value), NumberRead);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(ReadRoundedNumber("1E5", 2, value), NumberIllegal);
}

// An independent reading of every text of up to five characters over an alphabet that reaches
// the syntax's corners and the magnitude bound (17E37 against 18E37): the grammar by a regular
// expression, the bound by comparing digit strings, the rounding by one exact division.
struct Oracle {
    NumberOutcome outcome;
    int32_t value;
};

Oracle Expected(const std::string& text)
{
    static const std::regex grammar(R"(([+-]?)(\d+\.?\d*|\.\d*)(?:E([+-]?\d+))?)");
    std::smatch m;
    if (!std::regex_match(text, m, grammar))
        return {NumberIllegal, 0};
    int exponent = m[3].matched ? std::stoi(m[3].str()) : 0;
    if (exponent < -63 || exponent > 63)
        return {NumberIllegal, 0};
    std::string body = m[2].str();
    size_t point = body.find('.');
    std::string digits = body;
    if (point != std::string::npos) {
        digits.erase(point, 1);
        exponent -= int(body.size() - point - 1);
    }
    size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos)
        return {NumberRead, 0};
    digits = digits.substr(first);
    int power = exponent + int(digits.size()) - 1;
    if (power > 38)
        return {NumberIllegal, 0};
    if (power == 38) {
        std::string bound = "17";
        while (bound.size() < digits.size())
            bound += '0';
        while (digits.size() < bound.size())
            digits += '0';
        if (digits > bound)
            return {NumberIllegal, 0};
        return {NumberTooLarge, 0};
    }
    if (power >= 10)
        return {NumberTooLarge, 0};
    long double magnitude = std::stold(digits);
    if (exponent >= 0)
        magnitude *= std::pow(10.0L, exponent);
    else if (exponent >= -27)
        magnitude /= std::pow(10.0L, -exponent);   // exact powers: one correctly rounded step
    else
        magnitude = 0;
    long double rounded = std::floor(magnitude + 0.5L);
    bool negative = m[1].str() == "-";
    if (rounded > (negative ? 2147483648.0L : 2147483647.0L))
        return {NumberTooLarge, 0};
    return {NumberRead, int32_t(negative ? -(long long)rounded : (long long)rounded)};
}

TEST(TimeNumber, AgreesWithTheGrammarOnEveryShortText)
{
    const std::string alphabet = "0157.+-EX";
    std::string text;
    std::function<void(size_t)> all = [&](size_t left) {
        Oracle want = Expected(text);
        int32_t value = 0;
        NumberOutcome got = ReadRoundedNumber(text.data(), uint8_t(text.size()), value);
        ASSERT_EQ(got, want.outcome) << '"' << text << '"';
        if (got == NumberRead) {
            ASSERT_EQ(value, want.value) << '"' << text << '"';
        }
        if (!left)
            return;
        for (char c : alphabet) {
            text.push_back(c);
            all(left - 1);
            text.pop_back();
            if (HasFatalFailure())
                return;
        }
    };
    all(5);
}

}  // namespace
