// Finding a byte in text, the search under every header and line end the
// INI engine finds. The Windows build searches sixteen bytes at a time, so
// the table puts the byte on both sides of those blocks' edges.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "text/TextScan.h"

namespace gembroke::test {
namespace {

using scan::findByte;
using scan::LineEnd;
using scan::LineScanner;

TEST(TextScan, FindByteGivesTheFirstOccurrenceOrNothing)
{
    constexpr std::size_t NotThere = std::string::npos;
    struct Case {
        std::size_t size;
        std::size_t first;   // where the byte goes first, or NotThere
        std::size_t second;  // a later occurrence, or NotThere
    };
    const Case cases[] = {
        {0, NotThere, NotThere},   {1, 0, NotThere}, {15, 14, NotThere}, {16, 15, NotThere}, {17, 16, NotThere},
        {17, NotThere, NotThere},  {33, 31, 32},     {48, 0, 47},        {100, 47, 48},      {100, 99, NotThere},
        {100, NotThere, NotThere},
    };
    for (const Case& c : cases) {
        // Bytes around the byte sought and a high byte (signed char) that
        // must not be taken for it.
        std::string text(c.size, 'a');
        for (std::size_t i = 2; i < text.size(); i += 7) text[i] = '\xDB';
        if (c.first != NotThere) text[c.first] = '[';
        if (c.second != NotThere) text[c.second] = '[';
        const char* found = findByte(text.data(), text.data() + text.size(), '[');
        if (c.first == NotThere) {
            EXPECT_EQ(found, nullptr) << "size " << c.size;
        } else {
            EXPECT_EQ(found, text.data() + c.first) << "size " << c.size;
        }
    }
    // A search that starts inside the text sees nothing before its start.
    const std::string text = "[" + std::string(40, 'x') + "[";
    EXPECT_EQ(findByte(text.data() + 1, text.data() + text.size(), '['), text.data() + 41);
    EXPECT_EQ(findByte(text.data() + 1, text.data() + 41, '['), nullptr);
    EXPECT_EQ(findByte(text.data(), text.data() + text.size(), '\xDB'), nullptr);
}

TEST(TextScan, LinesComeBackAsWrittenWhateverTheirLengthsAndEnds)
{
    // Lines of 0 to 40 bytes with every kind of line end, so that ends fall
    // on both sides of the sixteen-byte blocks the search works in; a bare CR
    // is never followed by LF here, or the two would be one CRLF.
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % below;
    };
    struct Written {
        std::string text;
        LineEnd end;
    };
    std::vector<Written> written;
    std::string file;
    for (int i = 0; i < 400; ++i) {
        Written line{std::string(next(41), 'k'), LineEnd::Lf};
        for (char& c : line.text) c = static_cast<char>('a' + next(26));
        if (!line.text.empty() && next(4) == 0) line.text[next(static_cast<std::uint32_t>(line.text.size()))] = '=';
        const LineEnd ends[] = {LineEnd::Lf, LineEnd::Cr, LineEnd::CrLf};
        line.end = ends[next(3)];
        if (!written.empty() && written.back().end == LineEnd::Cr && line.text.empty() && line.end == LineEnd::Lf) {
            line.text = "x";
        }
        file += line.text;
        file += line.end == LineEnd::Lf ? "\n" : line.end == LineEnd::Cr ? "\r" : "\r\n";
        written.push_back(line);
    }
    file += "last line without an end";
    written.push_back({"last line without an end", LineEnd::None});

    LineScanner scanner(file);
    for (const Written& line : written) {
        ASSERT_FALSE(scanner.done());
        const auto read = scanner.next();
        EXPECT_EQ(read.text, line.text);
        EXPECT_EQ(read.end, line.end) << line.text;
    }
    EXPECT_TRUE(scanner.done());
}

}  // namespace
}  // namespace gembroke::test
