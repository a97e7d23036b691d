// The one forgiving way this program reads a number at the start of a text:
// version parts, registry values, the profile functions' integers and the
// number lists all read like atoi/strtol in the "C" locale, never rejecting
// anything:
// - leading white space (blank, \t, \n, \v, \f, \r) is skipped;
// - one optional sign is taken;
// - digits are read up to the first other character; no digits read as 0;
// - the value wraps modulo 2^32 (4294967297 reads as 1, -1 as 0xFFFFFFFF),
//   so every text has one defined value, without signed overflow.
#pragma once

#include <cstdint>
#include <string_view>

namespace gembroke {

enum class NumberBase {
    Decimal,
    // Decimal, or hexadecimal after a lowercase "0x" (as the profile
    // functions read integers).
    DecimalOrHexadecimal,
};

std::uint32_t leadingNumber(std::string_view text, NumberBase base = NumberBase::Decimal) noexcept;

}  // namespace gembroke
