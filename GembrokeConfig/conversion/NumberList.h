// The one way this program reads the blank-separated number lists stored in
// configuration texts (motion grids and rectangles, schedules, packed user
// rights and channel lists). The stored texts were written by hand as often
// as by the application, so nothing in them is ever rejected:
//
// - the text is split at each blank (code 32), and every blank ends one
//   value: two blanks in a row make an empty value;
// - a value is read like strtol in base 10: leading white space is skipped,
//   an optional sign is taken, digits are read up to the first other
//   character; a value without digits reads as 0;
// - digits beyond the signed 32-bit range wrap modulo 2^32 (4294967297
//   reads as 1, 2147483648 as -2147483648), so every text has one defined
//   value on every platform;
// - values asked for after the end of the text read as 0, and values that
//   are never asked for are ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/FixedField.h"

namespace gembroke {

// One value of a list, without its separating blank.
std::int32_t readListValue(std::string_view value) noexcept;

class NumberListReader {
public:
    explicit NumberListReader(std::string_view text) noexcept : rest_(text) {}

    // The next value; 0 once the text is used up.
    std::int32_t next() noexcept;

    // The next value's low 8 bits, for the byte-wide fields.
    std::uint8_t nextByte() noexcept { return static_cast<std::uint8_t>(next()); }

private:
    std::string_view rest_;
    bool exhausted_ = false;
};

}  // namespace gembroke
