#include "conversion/NumberList.h"

#include "text/LeadingNumber.h"

namespace gembroke {

std::int32_t readListValue(std::string_view value) noexcept { return static_cast<std::int32_t>(leadingNumber(value)); }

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
