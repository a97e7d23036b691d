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

    virtual void encodeText(const char* text);
    virtual void encodeBytes(const std::uint8_t* bytes, std::uint32_t length);
    virtual void decodeText(const char* text);
    virtual void decodeBytes(const char* characters, std::uint32_t length);

    // Never null: an empty text while the buffer was never allocated.
    virtual const std::uint8_t* plainData();
    virtual const char* encodedText();

    virtual void reserveEncoded(std::uint32_t size);
    virtual void reservePlain(std::uint32_t size);
    virtual void loadEncoded(const char* characters, std::uint32_t length);
    virtual void loadPlain(const std::uint8_t* bytes, std::uint32_t length);
    virtual void encodeGroup(const Base64Group& group, char* out);
    virtual void decodeGroup(const Base64Group& group, std::uint8_t* out);
    virtual void splitGroup(std::uint8_t* sixBits, const Base64Group& group);
    virtual void joinGroup(std::uint8_t* bytes, const Base64Group& group);
    virtual bool isSkippedChar(std::uint8_t character);

    std::uint32_t plainCapacity() const { return plainCapacity_; }
    std::uint32_t encodedCapacity() const { return encodedCapacity_; }

private:
    std::unique_ptr<std::uint8_t[]> plain_;
    std::unique_ptr<char[]> encoded_;
    std::uint32_t plainCapacity_ = 0;
    std::uint32_t encodedCapacity_ = 0;
    std::uint32_t plainLength_ = 0;
    std::uint32_t encodedLength_ = 0;
};

}  // namespace gembroke
