// Exact reading of decimal numbers: mantissa digits and a decimal exponent, no floating point.
#include "frontend/number.h"

NumberOutcome ReadRoundedNumber(const char* text, uint8_t length, int32_t& value)
{
    // A terminated copy lets every test read one byte ahead without a bounds check.
    char buffer[10];
    uint8_t n = length < 9 ? length : 9;
    for (uint8_t k = 0; k < n; ++k)
        buffer[k] = text[k];
    buffer[n] = 0;
    const char* p = buffer;

    bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;

    // At most nine characters, so every digit fits one 32-bit mantissa.
    uint32_t mantissa = 0;
    uint8_t significant = 0;   // digits of the mantissa without leading zeros
    int8_t exponent = 0;       // decimal exponent that applies to the mantissa
    bool anyDigit = false;
    bool point = false;
    for (;; ++p) {
        uint8_t digit = uint8_t(*p - '0');
        if (digit <= 9) {
            anyDigit = true;
            mantissa = mantissa * 10 + digit;
            if (mantissa)
                ++significant;
            exponent = int8_t(exponent - point);
        } else if (*p == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!anyDigit && !point)
        return NumberIllegal;

    if (*p == 'E') {
        ++p;
        bool negativeExponent = *p == '-';
        if (*p == '+' || *p == '-')
            ++p;
        if (!*p)
            return NumberIllegal;
        uint16_t e = 0;
        for (uint8_t digit; (digit = uint8_t(*p - '0')) <= 9; ++p)
            if (e <= 63)  // saturate: anything beyond 63 is refused anyway
                e = uint16_t(e * 10 + digit);
        if (e > 63)
            return NumberIllegal;
        exponent = int8_t(negativeExponent ? exponent - e : exponent + e);
    }
    if (*p)
        return NumberIllegal;

    if (mantissa == 0) {
        value = 0;
        return NumberRead;
    }

    // The largest magnitude accepted is 1.7E38 exactly.
    int8_t magnitude = int8_t(exponent + significant - 1);  // the power of ten of the first digit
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
        for (int8_t e = 0; e < exponent; ++e) {
            if (rounded > 0x80000000ul / 10)
                return NumberTooLarge;  // a signed 32-bit integer holds no more
            rounded *= 10;
        }
    } else if (exponent < -9) {
        // The mantissa is below 1E9, so the value is below 0.1 and rounds to 0.
        rounded = 0;
    } else {
        uint32_t scale = 1;
        for (int8_t e = exponent; e < 0; ++e)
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
