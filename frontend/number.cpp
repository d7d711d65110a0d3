// Exact reading of decimal numbers: mantissa digits and a decimal exponent, no floating point.
#include "frontend/number.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

NumberOutcome ReadRoundedNumber(const char* text, uint8_t length, int32_t& value)
{
    uint8_t i = 0;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';

    // At most nine characters, so every digit fits one 32-bit mantissa.
    uint32_t mantissa = 0;
    uint8_t significant = 0;   // digits of the mantissa without leading zeros
    int16_t exponent = 0;      // decimal exponent that applies to the mantissa
    bool anyDigit = false;
    bool point = false;
    for (; i < length; ++i) {
        char c = text[i];
        if (IsDigit(c)) {
            anyDigit = true;
            mantissa = mantissa * 10 + uint32_t(c - '0');
            if (mantissa)
                ++significant;
            if (point)
                --exponent;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!anyDigit && !point)
        return NumberIllegal;

    if (i < length && text[i] == 'E') {
        ++i;
        bool negativeExponent = false;
        if (i < length && (text[i] == '+' || text[i] == '-'))
            negativeExponent = text[i++] == '-';
        if (i == length)
            return NumberIllegal;
        int16_t e = 0;
        for (; i < length && IsDigit(text[i]); ++i)
            if (e <= 63)  // saturate: anything beyond 63 is refused anyway
                e = int16_t(e * 10 + (text[i] - '0'));
        if (e > 63)
            return NumberIllegal;
        exponent = int16_t(exponent + (negativeExponent ? -e : e));
    }
    if (i != length)
        return NumberIllegal;

    if (mantissa == 0) {
        value = 0;
        return NumberRead;
    }

    // The largest magnitude accepted is 1.7E38 exactly.
    int16_t magnitude = int16_t(exponent + significant - 1);  // the power of ten of the first digit
    if (magnitude > 38)
        return NumberIllegal;
    if (magnitude == 38) {
        uint32_t limit = 17;  // 1.7E38 with as many digits as the mantissa has
        if (significant == 1) {
            if (mantissa > 1)
                return NumberIllegal;
        } else {
            for (uint8_t d = 2; d < significant; ++d)
                limit *= 10;
            if (mantissa > limit)
                return NumberIllegal;
        }
    }

    uint32_t rounded = mantissa;
    if (exponent >= 0) {
        for (int16_t e = 0; e < exponent; ++e) {
            if (rounded > 0x80000000ul / 10)
                return NumberTooLarge;  // a signed 32-bit integer holds no more
            rounded *= 10;
        }
    } else if (exponent < -9) {
        // The mantissa is below 1E9, so the value is below 0.1 and rounds to 0.
        rounded = 0;
    } else {
        uint32_t scale = 1;
        for (int16_t e = exponent; e < 0; ++e)
            scale *= 10;
        rounded = mantissa / scale;
        if (mantissa % scale >= scale - mantissa % scale)  // the rest is at least one half
            ++rounded;
    }
    if (!negative && rounded > 0x7FFFFFFFul)
        return NumberTooLarge;
    value = int32_t(negative ? 0u - rounded : rounded);
    return NumberRead;
}
