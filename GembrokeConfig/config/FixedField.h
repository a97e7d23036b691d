// Texts in the record's fixed-width character fields, which hold a text and
// its terminating NUL in a width fixed by the stored format.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace gembroke {

// The text held by the field, never reading past it even when a damaged
// record lacks its NUL.
template <std::size_t Width>
std::string_view fieldText(const char (&field)[Width]) noexcept
{
    return {field, static_cast<std::size_t>(std::find(field, field + Width, '\0') - field)};
}

// Puts `text` into the field, cut to what fits before the NUL.
template <std::size_t Width>
void setFieldText(char (&field)[Width], std::string_view text) noexcept
{
    const std::size_t length = std::min(text.size(), Width - 1);
    std::copy_n(text.data(), length, field);
    field[length] = '\0';
}

}  // namespace gembroke
