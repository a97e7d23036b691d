#include "conversion/NumberList.h"

namespace gembroke {

namespace {

// The white space strtol skips in the "C" locale; the blank itself never
// reaches here because it separates the values.
bool isLeadingSpace(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::int32_t readListValue(std::string_view value) noexcept
{
    std::size_t i = 0;
    while (i < value.size() && isLeadingSpace(value[i])) ++i;

    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
        negative = value[i] == '-';
        ++i;
    }

    // Unsigned arithmetic wraps by definition, which gives the modulo 2^32
    // reading of oversized values without any overflow in signed types.
    std::uint32_t magnitude = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        magnitude = magnitude * 10u + static_cast<std::uint32_t>(value[i] - '0');
    }
    if (negative) magnitude = 0u - magnitude;
    return static_cast<std::int32_t>(magnitude);
}

std::int32_t NumberListReader::next() noexcept
{
    if (exhausted_) return 0;

    const std::size_t blank = rest_.find(' ');
    const std::string_view value = rest_.substr(0, blank);
    if (blank == std::string_view::npos) {
        exhausted_ = true;
        rest_ = {};
    } else {
        rest_.remove_prefix(blank + 1);
    }
    return readListValue(value);
}

}  // namespace gembroke
