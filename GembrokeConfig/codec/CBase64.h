// Base64 (RFC 4648, standard alphabet, '=' padding, no line breaks) with a
// lenient decoder that never rejects input. Results live in two buffers owned
// by the codec; callers read them through plainData() / encodedText() and copy
// them out at once, since the next encode or decode reuses the buffers.
//
// Every step is virtual so that a variant can replace a single step.
#pragma once

#include <cstdint>
#include <memory>

namespace gembroke {

// One group passed between the steps: four value bytes and a count
// (input bytes 1..3 when encoding, characters 1..4 when decoding).
struct Base64Group {
    std::uint8_t value[4];
    std::uint8_t count;
};

class CBase64 {
public:
    CBase64() = default;
    virtual ~CBase64() = default;

    CBase64(const CBase64&) = delete;
    CBase64& operator=(const CBase64&) = delete;

    // A null text is ignored: both buffers keep their contents.
    virtual void encodeText(const char* text);
    // Leaves the Base64 text in encodedText() and a NUL-terminated copy of the
    // input in plainData(). Throws std::length_error, before touching the
    // buffers, for an input whose encoded reservation (2 * length) would not
    // fit in 32 bits.
    virtual void encodeBytes(const std::uint8_t* bytes, std::uint32_t length);
    // A null text is ignored.
    virtual void decodeText(const char* text);
    // Never fails on content: unknown characters act as 62, '=' in the first
    // two places of a full group as 63, any other '=' as 0, and a final
    // partial group still yields three bytes. Leaves the decoded bytes,
    // followed by zero bytes, in plainData(), and the input without the
    // skipped characters in encodedText().
    virtual void decodeBytes(const char* characters, std::uint32_t length);

    // Never null: an empty text while the buffer was never allocated. Valid
    // until the next operation that reserves the same buffer.
    virtual const std::uint8_t* plainData();
    virtual const char* encodedText();

    // Grows the buffer to the next multiple of 4096 strictly above size when
    // its capacity is not above size (so a zero byte always fits after size
    // bytes), never shrinks it, zero-fills it and rewinds its length. A size
    // of 0 never allocates. Throws std::length_error when the grown capacity
    // would not fit in 32 bits.
    virtual void reserveEncoded(std::uint32_t size);
    virtual void reservePlain(std::uint32_t size);
    // Appends the characters for which isSkippedChar() is false.
    virtual void loadEncoded(const char* characters, std::uint32_t length);
    virtual void loadPlain(const std::uint8_t* bytes, std::uint32_t length);
    // Four characters, '=' for the input bytes the count leaves out.
    virtual void encodeGroup(const Base64Group& group, char* out);
    // Always three bytes, whatever the count.
    virtual void decodeGroup(const Base64Group& group, std::uint8_t* out);
    virtual void splitGroup(std::uint8_t* sixBits, const Base64Group& group);
    virtual void joinGroup(std::uint8_t* bytes, const Base64Group& group);
    // Blank and the control codes 7 to 13 (tab, line breaks among them).
    virtual bool isSkippedChar(std::uint8_t character);

    std::uint32_t plainCapacity() const { return plainCapacity_; }
    std::uint32_t encodedCapacity() const { return encodedCapacity_; }

private:
    // Members are destroyed in reverse order: the plain buffer goes first.
    std::unique_ptr<char[]> encoded_;
    std::unique_ptr<std::uint8_t[]> plain_;
    std::uint32_t plainCapacity_ = 0;
    std::uint32_t encodedCapacity_ = 0;
    std::uint32_t plainLength_ = 0;
    std::uint32_t encodedLength_ = 0;
};

}  // namespace gembroke
