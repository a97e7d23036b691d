#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/TextArena.h"

namespace gembroke {
namespace {

// Views handed out early must still read the same after many more texts,
// short ones sharing blocks and long ones in blocks of their own, have been
// placed: documents keep such views for their whole life.
TEST(TextArena, EveryTextKeepsItsBytesWhileMoreArePlaced)
{
    TextArena arena(64);  // small blocks, so that every way of placing a text is taken often
    std::vector<std::pair<std::string_view, std::string>> placed;
    for (std::size_t n = 0; n < 400; ++n) {
        const std::size_t length = (n * 7) % 90;  // 0 to 89: empty, shared, and own-block texts
        const std::string text(length, static_cast<char>('a' + n % 26));
        placed.emplace_back(arena.copy(text), text);
    }
    for (const auto& [view, text] : placed) EXPECT_EQ(view, text);
}

TEST(TextArena, JoinPutsThePartsOneAfterTheOther)
{
    TextArena arena(64);
    const std::string longPart(40, 'x');
    struct Case {
        std::string_view parts[4];
        std::string joined;
    };
    const Case cases[] = {
        {{"key", "=", "value", "\r\n"}, "key=value\r\n"},
        {{"", "k", "", "=v"}, "k=v"},
        {{"", "", "", ""}, ""},
        {{longPart, "=", longPart, ";"}, longPart + "=" + longPart + ";"},
    };
    for (const Case& test : cases) {
        const auto& [a, b, c, d] = test.parts;
        EXPECT_EQ(arena.join(a, b, c, d), test.joined);
    }
}

// Short parts are moved in words that may overlap, long ones by memcpy: a
// part of any size, placed at any offset after another, must arrive whole
// and leave its neighbours alone.
TEST(TextArena, PartsOfEverySizeArriveWhole)
{
    TextArena arena(4096);
    std::vector<std::pair<std::string_view, std::string>> joined;
    for (std::size_t before = 0; before <= 9; ++before) {
        for (std::size_t size = 0; size <= 40; ++size) {
            std::string part;
            for (std::size_t i = 0; i < size; ++i) part += static_cast<char>('A' + i % 26);
            const std::string lead(before, '<');
            joined.emplace_back(arena.join(lead, part, ">"), lead + part + ">");
            EXPECT_EQ(joined.back().first, joined.back().second) << before << " " << size;
        }
    }
    // A part written short of its place would show in the texts before it.
    for (const auto& [view, text] : joined) EXPECT_EQ(view, text);
}

}  // namespace
}  // namespace gembroke
