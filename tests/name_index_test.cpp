// The index behind every section and key lookup of the INI engine: names
// match without regard to ASCII case, the first name added keeps its value,
// and nothing is lost or confused as the index grows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/NameIndex.h"

namespace gembroke::test {
namespace {

using platform::NameIndex;

TEST(NameIndex, FindsEveryNameInAnyCaseAsItGrows)
{
    std::vector<std::string> names;
    for (int i = 0; i < 5000; ++i) names.push_back("Key" + std::to_string(i) + "_of_a_long_section");
    const auto isNamed = [&names](std::size_t value, std::string_view name) {
        return platform::equalsIgnoringCase(names[value], name);
    };

    NameIndex index;
    EXPECT_EQ(index.find("Key1", isNamed), NameIndex::None);
    for (std::size_t i = 0; i < names.size(); ++i) ASSERT_TRUE(index.add(names[i], i, isNamed)) << names[i];
    EXPECT_EQ(index.size(), names.size());

    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string upper = names[i];
        for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        ASSERT_EQ(index.find(upper, isNamed), i) << upper;
    }
    EXPECT_EQ(index.find("Key5000_of_a_long_section", isNamed), NameIndex::None);
    EXPECT_EQ(index.find("Key1_of_a_long_sectio", isNamed), NameIndex::None);
}

TEST(NameIndex, TheFirstNameAddedKeepsItsValue)
{
    const std::vector<std::string> names = {"status", "STATUS", "Status"};
    const auto isNamed = [&names](std::size_t value, std::string_view name) {
        return platform::equalsIgnoringCase(names[value], name);
    };
    NameIndex index;
    EXPECT_TRUE(index.add(names[0], 0, isNamed));
    EXPECT_FALSE(index.add(names[1], 1, isNamed));
    EXPECT_FALSE(index.add(names[2], 2, isNamed));
    EXPECT_EQ(index.find("sTaTuS", isNamed), 0u);
    EXPECT_EQ(index.size(), 1u);
}

// Only the letters match across case: bytes that differ in the same bit as
// 'A' and 'a' do ('@' and '`', '[' and '{', 0xC1 and 0xE1) are other names,
// and so are names that differ only in their trailing blanks or their length.
TEST(NameIndex, OnlyLettersMatchAcrossCase)
{
    const std::vector<std::string> names = {
        "@x", "`x", "[", "{", "\xC1", "\xE1", "", " ", "ab", "ab ", std::string("ab\0", 3)};
    const auto isNamed = [&names](std::size_t value, std::string_view name) {
        return platform::equalsIgnoringCase(names[value], name);
    };
    NameIndex index;
    for (std::size_t i = 0; i < names.size(); ++i) ASSERT_TRUE(index.add(names[i], i, isNamed)) << i;
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(index.find(names[i], isNamed), i) << i;
    EXPECT_EQ(index.find("@X", isNamed), 0u);
    EXPECT_EQ(index.find("AB", isNamed), 8u);
}

}  // namespace
}  // namespace gembroke::test
