// Finding a byte in text, the search under every header and line end the
// INI engine finds. The Windows build searches sixteen bytes at a time, so
// the table puts the byte on both sides of those blocks' edges.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "platform/TextScan.h"

namespace gembroke::test {
namespace {

using platform::scan::findByte;

TEST(TextScan, FindByteGivesTheFirstOccurrenceOrNothing)
{
    constexpr std::size_t NotThere = std::string::npos;
    struct Case {
        std::size_t size;
        std::size_t first;   // where the byte goes first, or NotThere
        std::size_t second;  // a later occurrence, or NotThere
    };
    const Case cases[] = {
        {0, NotThere, NotThere},  {1, 0, NotThere},       {15, 14, NotThere}, {16, 15, NotThere},
        {17, 16, NotThere},       {17, NotThere, NotThere}, {33, 31, 32},     {48, 0, 47},
        {100, 47, 48},            {100, 99, NotThere},    {100, NotThere, NotThere},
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

}  // namespace
}  // namespace gembroke::test
