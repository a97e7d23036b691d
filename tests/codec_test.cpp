/*
 * Pins down how CBase64 encodes, decodes leniently and manages its two buffers, one for plain
 * bytes and one for encoded text. Either direction fills both: encoding keeps a copy of the input
 * beside the text, and decoding keeps the filtered input beside the bytes. Results stay in the
 * codec until a later call replaces them, so many tests reuse one object to show that nothing of
 * an earlier, longer result survives. The last part overrides the virtual steps to observe the
 * order and size of the reservations.
 */
#include "codec/CBase64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace gembroke {
namespace {

// The caller supplies the count, because plainCapacity() tells the buffer size and not the length
// of the result.
std::vector<std::uint8_t> plainBytes(CBase64& codec, std::size_t count)
{
    const std::uint8_t* data = codec.plainData();
    return {data, data + count};
}

// Reads the plain buffer as a C string, which relies on a zero byte after the result. Binary
// results with zeros inside need plainBytes() instead.
const char* plainText(CBase64& codec) { return reinterpret_cast<const char*>(codec.plainData()); }

// Passes the length explicitly, so the codec does not have to find a terminator as with
// encodeText().
void encode(CBase64& codec, const std::string& text)
{
    codec.encodeBytes(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::uint32_t>(text.size()));
}

void decode(CBase64& codec, const std::string& text)
{
    codec.decodeBytes(text.data(), static_cast<std::uint32_t>(text.size()));
}

// ---------------------------------------------------------------- RFC 4648

struct Rfc4648Vector {
    const char* plain;
    const char* encoded;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type; otherwise failures show the parameter as raw bytes.
void PrintTo(const Rfc4648Vector& vector, std::ostream* os) { *os << '"' << vector.plain << '"'; }

class Base64Rfc4648 : public ::testing::TestWithParam<Rfc4648Vector> {};

TEST_P(Base64Rfc4648, EncodesAndDecodesTheSectionTenVector)
{
    const auto& [plain, encoded] = GetParam();
    CBase64 codec;

    codec.encodeText(plain);
    EXPECT_STREQ(codec.encodedText(), encoded);
    EXPECT_STREQ(plainText(codec), plain);

    codec.decodeText(encoded);
    EXPECT_STREQ(plainText(codec), plain);
    EXPECT_STREQ(codec.encodedText(), encoded);
}

// The lengths 0 to 6 reach each remainder modulo 3 twice or more: one left-over byte gives two
// pads, two give one, none gives no pad.
INSTANTIATE_TEST_SUITE_P(Section10, Base64Rfc4648,
                         ::testing::Values(Rfc4648Vector{"", ""}, Rfc4648Vector{"f", "Zg=="},
                                           Rfc4648Vector{"fo", "Zm8="}, Rfc4648Vector{"foo", "Zm9v"},
                                           Rfc4648Vector{"foob", "Zm9vYg=="}, Rfc4648Vector{"fooba", "Zm9vYmE="},
                                           Rfc4648Vector{"foobar", "Zm9vYmFy"}));

// ---------------------------------------------------------------- encoding

TEST(Base64Encode, UsesTheWholeAlphabetOnBinaryInput)
{
    CBase64 codec;
    const std::vector<std::uint8_t> highBits{0xFB, 0xFF, 0xBF};
    codec.encodeBytes(highBits.data(), 3);
    // The bits 111110 111111 111110 111111 are the values 62, 63, 62, 63, the last two alphabet
    // entries.
    EXPECT_STREQ(codec.encodedText(), "+/+/");

    const std::vector<std::uint8_t> zeros{0, 0, 0, 0};
    codec.encodeBytes(zeros.data(), 4);
    // Four bytes are 32 bits, which need six characters; two pads fill the second group.
    EXPECT_STREQ(codec.encodedText(), "AAAAAA==");
}

TEST(Base64Encode, RoundTripsRandomBinaryData)
{
    std::mt19937 random(20240517);
    std::uniform_int_distribution<int> byte(0, 255);
    CBase64 codec;
    // The lengths cover the remainders modulo 3 and both sides of the 4096 step, and the shared
    // codec has to grow between rounds.
    for (std::uint32_t length : {1u, 2u, 3u, 4u, 5u, 31u, 32u, 33u, 1000u, 4095u, 4096u, 6000u}) {
        SCOPED_TRACE("length " + std::to_string(length));
        std::vector<std::uint8_t> input(length);
        for (auto& b : input) {
            b = static_cast<std::uint8_t>(byte(random));
        }
        codec.encodeBytes(input.data(), length);
        // The copy is needed because decoding clears and refills the buffer that encodedText()
        // points into.
        const std::string encoded = codec.encodedText();
        // Each started group of three bytes costs four characters: 4 bytes give 4 * (6 / 3) = 8.
        EXPECT_EQ(encoded.size(), 4 * ((length + 2) / 3));
        EXPECT_EQ(plainBytes(codec, length), input);

        decode(codec, encoded);
        EXPECT_EQ(plainBytes(codec, length), input);
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
}

// A codec that has reserved nothing must still hand out readable empty strings, and a null pointer
// is accepted when the length is 0. Reserving 0 on such a codec leaves both capacities at 0.
TEST(Base64Encode, EmptyInputOnAFreshCodecGivesEmptyTextWithoutAllocating)
{
    CBase64 codec;
    ASSERT_NE(codec.encodedText(), nullptr);
    ASSERT_NE(codec.plainData(), nullptr);
    EXPECT_STREQ(codec.encodedText(), "");
    EXPECT_STREQ(plainText(codec), "");

    codec.encodeBytes(nullptr, 0);
    EXPECT_STREQ(codec.encodedText(), "");
    codec.encodeText("");
    EXPECT_STREQ(codec.encodedText(), "");
    EXPECT_STREQ(plainText(codec), "");
    codec.decodeText("");
    EXPECT_STREQ(codec.encodedText(), "");
    EXPECT_STREQ(plainText(codec), "");

    EXPECT_EQ(codec.encodedCapacity(), 0u);
    EXPECT_EQ(codec.plainCapacity(), 0u);
}

// Unlike null, an empty text counts as input: it replaces the earlier result on both sides.
TEST(Base64Encode, EmptyInputAfterEarlierResultGivesEmptyText)
{
    CBase64 codec;
    codec.encodeText("foobar");
    codec.encodeText("");
    EXPECT_STREQ(codec.encodedText(), "");
    EXPECT_STREQ(plainText(codec), "");
}

TEST(Base64Codec, NullTextIsIgnoredAndKeepsThePreviousResult)
{
    CBase64 fresh;
    fresh.encodeText(nullptr);
    fresh.decodeText(nullptr);
    EXPECT_STREQ(fresh.encodedText(), "");
    EXPECT_EQ(fresh.encodedCapacity(), 0u);
    EXPECT_EQ(fresh.plainCapacity(), 0u);

    CBase64 codec;
    codec.encodeText("foo");
    codec.encodeText(nullptr);
    EXPECT_STREQ(codec.encodedText(), "Zm9v");
    EXPECT_STREQ(plainText(codec), "foo");

    codec.decodeText("YWI=");
    codec.decodeText(nullptr);
    EXPECT_STREQ(codec.encodedText(), "YWI=");
    EXPECT_STREQ(plainText(codec), "ab");
}

// ---------------------------------------------------------------- lenient decoding

struct LenientCase {
    // Used as the suffix of the test name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::string input;
    std::vector<std::uint8_t> bytes;  // the decoded groups, zero-padded to whole groups
    std::string filtered;             // what encodedText() keeps of the input
};

void PrintTo(const LenientCase& c, std::ostream* os) { *os << c.name; }

class Base64Decode : public ::testing::TestWithParam<LenientCase> {};

// Skipped characters are dropped first, then the rest is read in groups of four. Y (24) and Q (16)
// give 24 * 4 + 16 / 16 = 97. Missing places count as 0, so a lone Y gives 96. A pad counts as 0
// in the last two places, but as 63 in the first two places of a full group. Other characters
// outside the alphabet count as 62, and encodedText() keeps them.
TEST_P(Base64Decode, DecodesLeniently)
{
    const LenientCase& c = GetParam();
    CBase64 codec;
    decode(codec, c.input);

    // Expected bytes come in whole groups: the five characters of "YWJjZ" make two groups and so
    // six bytes.
    EXPECT_EQ(plainBytes(codec, c.bytes.size()), c.bytes);
    EXPECT_EQ(codec.plainData()[c.bytes.size()], 0) << "output must be followed by a zero byte";
    EXPECT_EQ(std::string(codec.encodedText()), c.filtered);
}

// Characters with values: Y 24, Q 16, W 22, I 8, j 35, Z 25, A 0, '/' 63, '+' 62.
INSTANTIATE_TEST_SUITE_P(
    Cases, Base64Decode,
    ::testing::Values(LenientCase{"Padded", "YQ==", {97, 0, 0}, "YQ=="},
                      LenientCase{"UnpaddedPair", "YQ", {97, 0, 0}, "YQ"},
                      LenientCase{"UnpaddedTriple", "YWI", {97, 98, 0}, "YWI"},
                      LenientCase{"SingleLeftover", "Y", {96, 0, 0}, "Y"},
                      LenientCase{"LeftoverAfterFullGroup", "YWJjZ", {97, 98, 99, 100, 0, 0}, "YWJjZ"},
                      LenientCase{"BlanksSkipped", " Y Q = = ", {97, 0, 0}, "YQ=="},
                      LenientCase{"Codes7To13Skipped", "\aY\bQ\t=\n=\v\f\r", {97, 0, 0}, "YQ=="},
                      LenientCase{"OnlySkipped", " \t\r\n ", {0, 0, 0}, ""},
                      LenientCase{"PadInTheMiddle", "YQ==YWI=", {97, 0, 0, 97, 98, 0}, "YQ==YWI="},
                      LenientCase{"PadInThirdPlaceOfFullGroup", "YW=j", {97, 96, 35}, "YW=j"},
                      LenientCase{"PadOpeningAPartialGroup", "=Q", {1, 0, 0}, "=Q"},
                      LenientCase{"PadInFirstTwoPlacesActsAs63", "==QQ", {0xFF, 0xF4, 0x10}, "==QQ"},
                      LenientCase{"PadTwinInFirstPlaceActsAs63", "\xBD=QQ", {0xFF, 0xF4, 0x10}, "\xBD=QQ"},
                      LenientCase{"TopBitTwins", "\xD9\xD1\xBD\xBD", {97, 0, 0}, "\xD9\xD1\xBD\xBD"},
                      LenientCase{"TopBitTwinOfA", "Y\xC1==", {96, 0, 0}, "Y\xC1=="},
                      LenientCase{"TopBitTwinOfSlash", "\xAF\xAF\xAF\xAF", {0xFF, 0xFF, 0xFF}, "\xAF\xAF\xAF\xAF"},
                      LenientCase{"NonCanonicalBits", "YR==", {97, 16, 0}, "YR=="},
                      LenientCase{"OtherControlCharsAct62", "\x01\x06\x0E\x1F", {0xFB, 0xEF, 0xBE}, "\x01\x06\x0E\x1F"},
                      LenientCase{"InvalidInsteadOfA", "Y\x01==", {99, 0xE0, 0}, "Y\x01=="},
                      LenientCase{"PrintableNonAlphabetAct62", "\x7F-!*", {0xFB, 0xEF, 0xBE}, "\x7F-!*"},
                      LenientCase{"TopBitInvalidsAct62", "\x80\xFF\x8E\xA0", {0xFB, 0xEF, 0xBE}, "\x80\xFF\x8E\xA0"}),
    [](const ::testing::TestParamInfo<LenientCase>& tested) { return std::string(tested.param.name); });

// Decoding goes on after the pads and yields 97, 0, 0, 97, 98, 0, but a C string ends at the first
// zero.
TEST(Base64DecodeText, PadInTheMiddleStillReadsAsTheFirstText)
{
    CBase64 codec;
    codec.decodeText("YQ==YWI=");
    EXPECT_STREQ(plainText(codec), "a");
}

TEST(Base64DecodeText, ShortResultAfterLongOneIsFollowedByZeros)
{
    CBase64 codec;
    // Leaves 2250 decoded bytes in a 4096-byte buffer, which the next decode reuses; without
    // clearing, their tail would follow the "a".
    decode(codec, std::string(3000, 'Q'));
    codec.decodeText("YQ");
    const std::uint8_t* plain = codec.plainData();
    EXPECT_EQ(plain[0], 97);
    for (std::uint32_t i = 1; i < codec.plainCapacity(); ++i) {
        ASSERT_EQ(plain[i], 0) << "at " << i;
    }
    EXPECT_STREQ(codec.encodedText(), "YQ");
}

// ---------------------------------------------------------------- buffer reservation

TEST(Base64Reserve, GrowsToTheNextStepStrictlyAboveTheRequest)
{
    // A non-zero request n gives (n / 4096 + 1) * 4096, so 4095 fits in 4096 but 4096 needs 8192.
    // At least one byte is thus left for the terminator.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0, 0}, {1, 4096}, {4095, 4096}, {4096, 8192}, {4097, 8192}, {8191, 8192}, {8192, 12288},
    };
    for (const auto& [request, capacity] : cases) {
        SCOPED_TRACE("request " + std::to_string(request));
        // Capacities never shrink, so each request needs a fresh codec to show its own step.
        CBase64 codec;
        codec.reserveEncoded(request);
        codec.reservePlain(request);
        EXPECT_EQ(codec.encodedCapacity(), capacity);
        EXPECT_EQ(codec.plainCapacity(), capacity);
        EXPECT_STREQ(codec.encodedText(), "");
        EXPECT_STREQ(plainText(codec), "");
    }
}

TEST(Base64Reserve, GrowsWhenTheCapacityEqualsTheRequest)
{
    CBase64 codec;
    codec.reservePlain(1);
    codec.reserveEncoded(1);
    ASSERT_EQ(codec.plainCapacity(), 4096u);
    // A buffer exactly as large as the request has no room for the terminator and must grow.
    codec.reservePlain(4096);
    codec.reserveEncoded(4096);
    EXPECT_EQ(codec.plainCapacity(), 8192u);
    EXPECT_EQ(codec.encodedCapacity(), 8192u);
}

TEST(Base64Reserve, NeverShrinksAndClearsTheReusedBuffer)
{
    CBase64 codec;
    // The plain side reserves 5000 and gets 8192; the encoded side reserves twice the length,
    // 10000, and gets 12288.
    encode(codec, std::string(5000, 'x'));
    ASSERT_EQ(codec.plainCapacity(), 8192u);
    ASSERT_EQ(codec.encodedCapacity(), 12288u);

    codec.encodeText("foo");
    EXPECT_EQ(codec.plainCapacity(), 8192u);
    EXPECT_EQ(codec.encodedCapacity(), 12288u);
    EXPECT_STREQ(codec.encodedText(), "Zm9v");
    // "Zm9v" fills indexes 0 to 3; the whole rest, up to the capacity, must be zero again.
    for (std::uint32_t i = 4; i < codec.encodedCapacity(); ++i) {
        ASSERT_EQ(codec.encodedText()[i], '\0') << "at " << i;
    }
    for (std::uint32_t i = 3; i < codec.plainCapacity(); ++i) {
        ASSERT_EQ(codec.plainData()[i], 0) << "at " << i;
    }

    // On an allocated buffer, a request of 0 keeps the capacity but still clears the content.
    codec.reserveEncoded(0);
    EXPECT_EQ(codec.encodedCapacity(), 12288u);
    EXPECT_STREQ(codec.encodedText(), "");
}

// The encoded reservation is 2 * 4096 = 8192, which moves up to 12288, although the text takes
// only 5464 characters: 4096 bytes are 1365 full groups and one left-over byte.
TEST(Base64Reserve, FourKilobyteInputGrowsTheEncodedBufferTo12288)
{
    CBase64 codec;
    const std::vector<std::uint8_t> input(4096, 0xA5);
    codec.encodeBytes(input.data(), 4096);
    EXPECT_EQ(codec.encodedCapacity(), 12288u);
    EXPECT_EQ(codec.plainCapacity(), 8192u);
    EXPECT_EQ(std::strlen(codec.encodedText()), 4u * 1366u);
}

TEST(Base64Reserve, InputOfTheEarlierCapacityStaysTerminated)
{
    CBase64 codec;
    codec.encodeText("a");
    ASSERT_EQ(codec.plainCapacity(), 4096u);

    const std::string input(4096, 'x');
    // The input is exactly as long as the current capacity, so strlen() stops at 4096 only if the
    // buffer grew to hold a zero after it.
    encode(codec, input);
    EXPECT_EQ(codec.plainCapacity(), 8192u);
    EXPECT_EQ(std::strlen(plainText(codec)), 4096u);

    // The decoder keeps the filtered input as text in the same way.
    codec.decodeText("Y");
    ASSERT_EQ(codec.encodedCapacity(), 12288u);
    // The first codec already has 12288 encoded bytes, so only a separate one can start at 4096
    // and show the growth.
    CBase64 decoder;
    decoder.decodeText("Y");
    ASSERT_EQ(decoder.encodedCapacity(), 4096u);
    decode(decoder, std::string(4096, 'Q'));
    EXPECT_EQ(decoder.encodedCapacity(), 8192u);
    EXPECT_EQ(std::strlen(decoder.encodedText()), 4096u);
}

TEST(Base64Reserve, RequestsWhoseCapacityWouldWrapAreRefused)
{
    CBase64 codec;
    codec.encodeText("foo");
    const std::uint8_t dummy[1] = {0};

    // The next step above 0xFFFFF000 is 2^32, which does not fit in 32 bits; this is the smallest
    // request refused.
    EXPECT_THROW(codec.reserveEncoded(0xFFFFF000u), std::length_error);
    EXPECT_THROW(codec.reservePlain(std::numeric_limits<std::uint32_t>::max()), std::length_error);
    // 2 * length would not fit the encoded reservation; refused before the
    // plain copy, so the input is never read.
    EXPECT_THROW(codec.encodeBytes(dummy, 0x7FFFF800u), std::length_error);
    EXPECT_THROW(codec.encodeBytes(dummy, std::numeric_limits<std::uint32_t>::max()), std::length_error);
    // Decoding reserves the length itself, not its double, so only lengths from 0xFFFFF000 up are
    // refused here.
    EXPECT_THROW(codec.decodeBytes(reinterpret_cast<const char*>(dummy), std::numeric_limits<std::uint32_t>::max()),
                 std::length_error);

    // A refused call must leave both buffers untouched, so the refusal has to come before any
    // clearing.
    EXPECT_STREQ(codec.encodedText(), "Zm9v");
    EXPECT_STREQ(plainText(codec), "foo");
}

// ---------------------------------------------------------------- virtual steps

// A variant replacing single steps: records the reservations and also skips '.'.
class RecordingCodec : public CBase64 {
public:
    // Holds 'E' or 'P' with the requested size, not the resulting capacity, in call order.
    std::vector<std::pair<char, std::uint32_t>> reservations;

    void reserveEncoded(std::uint32_t size) override
    {
        reservations.emplace_back('E', size);
        CBase64::reserveEncoded(size);
    }
    void reservePlain(std::uint32_t size) override
    {
        reservations.emplace_back('P', size);
        CBase64::reservePlain(size);
    }
    // Adds to the base rule instead of replacing it, so blanks are still skipped.
    bool isSkippedChar(std::uint8_t character) override
    {
        return character == '.' || CBase64::isSkippedChar(character);
    }
};

// Fails if the codec bypasses an override, or changes the order or size of its reservations.
// Encoding reserves the plain side first, then twice the length for the text; decoding reserves
// the encoded side first.
TEST(Base64Steps, EncodeAndDecodeGoThroughTheVirtualSteps)
{
    using Reservations = std::vector<std::pair<char, std::uint32_t>>;
    RecordingCodec codec;

    encode(codec, "0123456789");
    EXPECT_EQ(codec.reservations, (Reservations{{'P', 10}, {'E', 20}}));

    codec.reservations.clear();
    // Seven characters go in, but the two dots and the blank are dropped, leaving one group of
    // four.
    codec.decodeText("YW.Jj .");
    // The plain side is reserved for the unfiltered length.
    EXPECT_EQ(codec.reservations, (Reservations{{'E', 7}, {'P', 7}}));
    EXPECT_STREQ(plainText(codec), "abc");
    EXPECT_STREQ(codec.encodedText(), "YWJj");
}

}  // namespace
}  // namespace gembroke
