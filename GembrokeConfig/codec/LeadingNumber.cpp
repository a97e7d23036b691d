#include "codec/LeadingNumber.h"

namespace gembroke {

namespace {

bool isWhiteSpace(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The digit's value, or `base` and above when it is no digit of that base.
std::uint32_t digitValue(char c) noexcept
{
    if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint32_t>(c - 'A' + 10);
    return 16;
}

}  // namespace

std::uint32_t leadingNumber(std::string_view text, NumberBase base) noexcept
{
    std::size_t at = 0;
    while (at < text.size() && isWhiteSpace(text[at])) ++at;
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
