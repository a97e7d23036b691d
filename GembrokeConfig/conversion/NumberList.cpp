/*
 * Takes number lists apart from the front of a view, one value per call, without copying the text.
 */
#include "conversion/NumberList.h"

#include "text/LeadingNumber.h"

namespace gembroke {

std::int32_t readListValue(std::string_view value) noexcept { return static_cast<std::int32_t>(leadingNumber(value)); }

std::int32_t NumberListReader::next() noexcept
{
    if (exhausted_) return 0;
    // Most values of the grids and schedules are one digit and a blank.
    if (rest_.size() >= 2 && rest_[1] == ' ' && rest_[0] >= '0' && rest_[0] <= '9') {
        // A last digit with no blank after it takes the general path below, which marks the end.
        const int digit = rest_[0] - '0';
        rest_.remove_prefix(2);
        return digit;
    }

    const std::size_t blank = rest_.find(' ');
    const std::string_view value = rest_.substr(0, blank);
    if (blank == std::string_view::npos) {
        exhausted_ = true;
        rest_ = {};
    } else {
        // Just one blank goes: "-3  4" leaves " 4", so the next calls give 0, then 4.
        rest_.remove_prefix(blank + 1);
    }
    return readListValue(value);
}

}  // namespace gembroke
