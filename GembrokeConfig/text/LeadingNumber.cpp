#include "text/LeadingNumber.h"

#include "text/TextScan.h"

namespace gembroke {

namespace {

// The white space strtol skips in the "C" locale: blank, \t, \n, \v, \f, \r.
bool isCLocaleSpace(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The value of a decimal digit, or 10 and above for any other character.
std::uint32_t decimalValue(char c) noexcept { return static_cast<std::uint32_t>(static_cast<unsigned char>(c)) - '0'; }

}  // namespace

// Unsigned arithmetic wraps by definition: the modulo 2^32 reading.
std::uint32_t leadingNumber(std::string_view text, NumberBase base) noexcept
{
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at != end && isCLocaleSpace(*at)) ++at;
    bool negative = false;
    if (at != end && (*at == '+' || *at == '-')) negative = *at++ == '-';

    std::uint32_t value = 0;
    if (base == NumberBase::DecimalOrHexadecimal && end - at >= 2 && at[0] == '0' && at[1] == 'x') {
        for (at += 2; at != end && scan::hexDigit(*at) >= 0; ++at) {
            value = value * 16 + static_cast<std::uint32_t>(scan::hexDigit(*at));
        }
    } else {
        for (; at != end && decimalValue(*at) < 10; ++at) value = value * 10 + decimalValue(*at);
    }
    return negative ? 0u - value : value;
}

}  // namespace gembroke
