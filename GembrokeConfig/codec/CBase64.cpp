#include "codec/CBase64.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace gembroke {

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t PadMarker = 255;
constexpr std::uint8_t InvalidMarker = 254;

constexpr std::uint32_t ReserveStep = 4096;
// Largest request whose grown capacity, the next step strictly above it,
// still fits in 32 bits; anything larger would wrap into a tiny buffer.
constexpr std::uint32_t MaxRequest = std::numeric_limits<std::uint32_t>::max() / ReserveStep * ReserveStep - 1;

using DecodeTable = std::array<std::uint8_t, 256>;

DecodeTable buildDecodeTable()
{
    DecodeTable table;
    table.fill(InvalidMarker);
    for (std::uint8_t position = 0; position < 64; ++position) {
        const auto code = static_cast<unsigned char>(Alphabet[position]);
        table[code] = position;
        // Text that passed through a 7-bit channel setting the top bit
        // still decodes.
        table[code + 128u] = position;
    }
    table['='] = PadMarker;
    table['=' + 128u] = PadMarker;
    return table;
}

// Shared by every codec, built on first use and never rebuilt; the language
// makes the one-time initialisation thread-safe.
const DecodeTable& decodeTable()
{
    static const DecodeTable table = buildDecodeTable();
    return table;
}

template <typename T>
void reserveBuffer(std::unique_ptr<T[]>& buffer, std::uint32_t& capacity, std::uint32_t& length, std::uint32_t size)
{
    // Growing at equal capacity keeps one byte past `size` for the
    // terminating zero that callers rely on when they read the buffer as text.
    if (size != 0 && capacity <= size) {
        if (size > MaxRequest) {
            throw std::length_error("CBase64: buffer request too large");
        }
        const std::uint32_t grown = (size / ReserveStep + 1) * ReserveStep;
        // Released first so that a failed allocation leaves an empty,
        // consistent codec rather than a stale capacity.
        buffer.reset();
        capacity = 0;
        length = 0;
        buffer = std::make_unique_for_overwrite<T[]>(grown);
        capacity = grown;
        std::fill_n(buffer.get(), capacity, T{});
    } else if (buffer) {
        // Every step writes at the buffer's length and then moves it on, so
        // what lies past the length is still zero from the last clearing;
        // clearing the whole capacity each time cost more than the coding.
        std::fill_n(buffer.get(), length, T{});
    }
    length = 0;
}

std::uint32_t textLength(const char* text)
{
    const std::size_t length = std::strlen(text);
    if (length > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("CBase64: text too long");
    }
    return static_cast<std::uint32_t>(length);
}

}  // namespace

void CBase64::encodeText(const char* text)
{
    if (text == nullptr) {
        return;
    }
    encodeBytes(reinterpret_cast<const std::uint8_t*>(text), textLength(text));
}

void CBase64::encodeBytes(const std::uint8_t* bytes, std::uint32_t length)
{
    // Checked before the plain copy is made, so an oversized input leaves
    // both buffers as they were.
    if (std::uint64_t{length} * 2 > MaxRequest) {
        throw std::length_error("CBase64: input too long to encode");
    }
    loadPlain(bytes, length);
    reserveEncoded(length * 2);

    std::uint32_t i = 0;
    for (; length - i >= 3; i += 3) {
        const Base64Group group{{plain_[i], plain_[i + 1], plain_[i + 2], 0}, 3};
        encodeGroup(group, encoded_.get() + encodedLength_);
        encodedLength_ += 4;
    }
    if (const std::uint32_t rest = length - i; rest != 0) {
        Base64Group group{{0, 0, 0, 0}, static_cast<std::uint8_t>(rest)};
        std::copy_n(plain_.get() + i, rest, group.value);
        encodeGroup(group, encoded_.get() + encodedLength_);
        encodedLength_ += 4;
    }
}

void CBase64::decodeText(const char* text)
{
    if (text == nullptr) {
        return;
    }
    decodeBytes(text, textLength(text));
}

void CBase64::decodeBytes(const char* characters, std::uint32_t length)
{
    const DecodeTable& table = decodeTable();
    loadEncoded(characters, length);
    // Sized by the unfiltered length: never smaller than what the filtered
    // text needs, and it keeps a zero byte after the output.
    reservePlain(length);

    const std::uint32_t filtered = encodedLength_;
    const auto lookup = [&](std::uint32_t at) { return table[static_cast<unsigned char>(encoded_[at])]; };

    std::uint32_t i = 0;
    for (; filtered - i >= 4; i += 4) {
        Base64Group group{{lookup(i), lookup(i + 1), lookup(i + 2), lookup(i + 3)}, 4};
        // '=' counts as padding only in the last two places; in the first
        // two its marker passes through and decodes as 63.
        for (std::size_t k = 2; k < 4; ++k) {
            if (group.value[k] == PadMarker) {
                group.value[k] = 0;
            }
        }
        decodeGroup(group, plain_.get() + plainLength_);
        plainLength_ += 3;
    }
    if (i < filtered) {
        Base64Group group{{0, 0, 0, 0}, 0};
        for (; i < filtered; ++i) {
            const std::uint8_t value = lookup(i);
            group.value[group.count] = value == PadMarker ? 0 : value;
            ++group.count;
        }
        decodeGroup(group, plain_.get() + plainLength_);
        plainLength_ += 3;
    }
}

const std::uint8_t* CBase64::plainData()
{
    static constexpr std::uint8_t Empty[1] = {0};
    return plain_ ? plain_.get() : Empty;
}

const char* CBase64::encodedText() { return encoded_ ? encoded_.get() : ""; }

void CBase64::reserveEncoded(std::uint32_t size) { reserveBuffer(encoded_, encodedCapacity_, encodedLength_, size); }

void CBase64::reservePlain(std::uint32_t size) { reserveBuffer(plain_, plainCapacity_, plainLength_, size); }

void CBase64::loadEncoded(const char* characters, std::uint32_t length)
{
    reserveEncoded(length);
    for (std::uint32_t i = 0; i < length; ++i) {
        if (!isSkippedChar(static_cast<std::uint8_t>(characters[i]))) {
            encoded_[encodedLength_] = characters[i];
            ++encodedLength_;
        }
    }
}

void CBase64::loadPlain(const std::uint8_t* bytes, std::uint32_t length)
{
    reservePlain(length);
    std::copy_n(bytes, length, plain_.get());
    plainLength_ = length;
}

void CBase64::encodeGroup(const Base64Group& group, char* out)
{
    std::uint8_t sixBits[4];
    splitGroup(sixBits, group);
    for (std::size_t k = 0; k < 4; ++k) {
        out[k] = Alphabet[sixBits[k] & 63u];
    }
    if (group.count < 3) {
        out[3] = '=';
    }
    if (group.count < 2) {
        out[2] = '=';
    }
}

void CBase64::decodeGroup(const Base64Group& group, std::uint8_t* out) { joinGroup(out, group); }

void CBase64::splitGroup(std::uint8_t* sixBits, const Base64Group& group)
{
    const unsigned b0 = group.value[0];
    const unsigned b1 = group.value[1];
    const unsigned b2 = group.value[2];
    sixBits[0] = static_cast<std::uint8_t>(b0 >> 2);
    sixBits[1] = static_cast<std::uint8_t>(((b0 << 4) | (b1 >> 4)) & 63u);
    sixBits[2] = static_cast<std::uint8_t>(((b1 << 2) | (b2 >> 6)) & 63u);
    sixBits[3] = static_cast<std::uint8_t>(b2 & 63u);
}

void CBase64::joinGroup(std::uint8_t* bytes, const Base64Group& group)
{
    // Truncating to 8 bits drops the top two bits of each value, which is
    // what turns the invalid marker into 62 and an unpadded '=' into 63.
    const unsigned s0 = group.value[0];
    const unsigned s1 = group.value[1];
    const unsigned s2 = group.value[2];
    const unsigned s3 = group.value[3];
    bytes[0] = static_cast<std::uint8_t>((s0 << 2) | ((s1 >> 4) & 3u));
    bytes[1] = static_cast<std::uint8_t>((s1 << 4) | ((s2 >> 2) & 15u));
    bytes[2] = static_cast<std::uint8_t>((s2 << 6) | (s3 & 63u));
}

bool CBase64::isSkippedChar(std::uint8_t character) { return (character >= 7 && character <= 13) || character == ' '; }

}  // namespace gembroke
