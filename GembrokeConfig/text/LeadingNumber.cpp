#include "text/LeadingNumber.h"

#include "text/TextScan.h"

namespace gembroke {

namespace {

// The white space strtol skips in the "C" locale: blank, \t, \n, \v, \f, \r.
bool isCLocaleSpace(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The digit's value, or `base` and above when it is no digit of that base.
std::uint32_t digitValue(char c) noexcept
{
    const int value = scan::hexDigit(c);
    return value < 0 ? 16 : static_cast<std::uint32_t>(value);
}

}  // namespace

std::uint32_t leadingNumber(std::string_view text, NumberBase base) noexcept
{
    std::size_t at = 0;
    while (at < text.size() && isCLocaleSpace(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';

    std::uint32_t radix = 10;
    if (base == NumberBase::DecimalOrHexadecimal && text.substr(at).starts_with("0x")) {
        radix = 16;
        at += 2;
    }
    // Unsigned arithmetic wraps by definition: the modulo 2^32 reading.
    std::uint32_t value = 0;
    for (; at < text.size(); ++at) {
        const std::uint32_t digit = digitValue(text[at]);
        if (digit >= radix) break;
        value = value * radix + digit;
    }
    return negative ? 0u - value : value;
}

}  // namespace gembroke
