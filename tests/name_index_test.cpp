// The index behind every section and key lookup of the INI engine: names
// match without regard to ASCII case, the first name added keeps its value,
// and nothing is lost or confused as the index grows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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
        return equalsIgnoringCase(names[value], name);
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

// Room made ahead, before any name or between names, must keep every name
// already there findable and take the rest without losing any.
TEST(NameIndex, RoomMadeAheadLosesNoName)
{
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) names.push_back("k" + std::to_string(i));
    const auto isNamed = [&names](std::size_t value, std::string_view name) { return names[value] == name; };

    NameIndex index;
    index.reserve(10);
    for (std::size_t i = 0; i < 100; ++i) ASSERT_TRUE(index.add(names[i], i, isNamed));
    index.reserve(5);  // less than it holds: nothing to do
    index.reserve(names.size());
    for (std::size_t i = 100; i < names.size(); ++i) ASSERT_TRUE(index.add(names[i], i, isNamed));
    for (std::size_t i = 0; i < names.size(); ++i) ASSERT_EQ(index.find(names[i], isNamed), i) << names[i];
    EXPECT_FALSE(index.add(names[7], 999, isNamed)) << "a name added twice keeps its first value";
    EXPECT_EQ(index.find("k300", isNamed), NameIndex::None);
}

TEST(NameIndex, TheFirstNameAddedKeepsItsValue)
{
    const std::vector<std::string> names = {"status", "STATUS", "Status"};
    const auto isNamed = [&names](std::size_t value, std::string_view name) {
        return equalsIgnoringCase(names[value], name);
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
        return equalsIgnoringCase(names[value], name);
    };
    NameIndex index;
    for (std::size_t i = 0; i < names.size(); ++i) ASSERT_TRUE(index.add(names[i], i, isNamed)) << i;
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(index.find(names[i], isNamed), i) << i;
    EXPECT_EQ(index.find("@X", isNamed), 0u);
    EXPECT_EQ(index.find("AB", isNamed), 8u);
}

// Names are compared a word at a time, the last word overlapping the one
// before it: a byte that differs anywhere, in a name of any length around
// the word sizes, must tell the names apart, and a letter in the other case
// must not.
TEST(NameIndex, NamesDifferingInAnyOneByteDoNotMatch)
{
    for (std::size_t size = 1; size <= 25; ++size) {
        std::string name;
        for (std::size_t i = 0; i < size; ++i) name += static_cast<char>('a' + i);
        for (std::size_t at = 0; at < size; ++at) {
            std::string other = name;
            other[at] = '_';
            EXPECT_FALSE(equalsIgnoringCase(name, other)) << size << " " << at;
            other[at] = static_cast<char>(name[at] - 'a' + 'A');
            EXPECT_TRUE(equalsIgnoringCase(name, other)) << size << " " << at;
        }
        EXPECT_FALSE(equalsIgnoringCase(name, name + "a")) << size;
        EXPECT_TRUE(equalsIgnoringCase(name, std::string(name))) << size;
    }
}

// Names are hashed as whole words, the last one or two overlapping: every
// byte of a name, at any length around the word sizes and the sixteen-byte
// step, must move its hash (so that a table does not pile such names into
// one slot), and a letter in the other case must not.
TEST(NameIndex, EveryByteOfANameMovesItsHash)
{
    for (std::size_t size = 1; size <= 40; ++size) {
        std::string name;
        for (std::size_t i = 0; i < size; ++i) name += static_cast<char>('a' + i % 26);
        for (std::size_t at = 0; at < size; ++at) {
            std::string other = name;
            other[at] = '_';
            EXPECT_NE(NameIndex::hashOf(name), NameIndex::hashOf(other)) << size << " " << at;
            other[at] = static_cast<char>(name[at] - 'a' + 'A');
            EXPECT_EQ(NameIndex::hashOf(name), NameIndex::hashOf(other)) << size << " " << at;
        }
        EXPECT_NE(NameIndex::hashOf(name), NameIndex::hashOf(name + "a")) << size;
    }
}

// One index serves list after list: after clear() no earlier name is found,
// and names added again (more of them than before, so the index grows) are
// found with their new values, also after a long list and a short one.
TEST(NameIndex, ForgetsEveryNameOnClearAndServesTheNextList)
{
    std::vector<std::string> names;
    for (int i = 0; i < 100; ++i) names.push_back("Value" + std::to_string(i));
    const auto isNamed = [&names](std::size_t value, std::string_view name) {
        return equalsIgnoringCase(names[value], name);
    };

    NameIndex index;
    for (std::size_t i = 0; i < 20; ++i) ASSERT_TRUE(index.add(names[i], i, isNamed)) << names[i];
    index.clear();
    EXPECT_EQ(index.size(), 0u);
    for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(index.find(names[i], isNamed), NameIndex::None) << names[i];

    // The same names in reverse order, then as many again: other values, and
    // a table that has to grow past its size before the clear.
    std::reverse(names.begin(), names.end());
    for (std::size_t i = 0; i < names.size(); ++i) ASSERT_TRUE(index.add(names[i], i, isNamed)) << names[i];
    EXPECT_EQ(index.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(index.find(names[i], isNamed), i) << names[i];
    EXPECT_FALSE(index.add("VALUE7", 0, isNamed));
    EXPECT_EQ(index.find("value7", isNamed), 92u);

    index.clear();
    index.clear();
    EXPECT_EQ(index.find("Value7", isNamed), NameIndex::None);
    EXPECT_TRUE(index.add(names[0], 0, isNamed));
    EXPECT_EQ(index.find(names[0], isNamed), 0u);
    EXPECT_EQ(index.find(names[1], isNamed), NameIndex::None);

    // A short list after the long one leaves a table far too large for it,
    // which its clear() gives up: the index must serve on all the same.
    index.clear();
    for (std::size_t i = 0; i < names.size(); ++i) ASSERT_TRUE(index.add(names[i], i, isNamed)) << names[i];
    index.clear();
    ASSERT_TRUE(index.add(names[5], 5, isNamed));
    index.clear();
    EXPECT_EQ(index.find(names[5], isNamed), NameIndex::None);
    EXPECT_TRUE(index.add(names[6], 6, isNamed));
    EXPECT_EQ(index.find(names[6], isNamed), 6u);
    EXPECT_EQ(index.find(names[5], isNamed), NameIndex::None);
}

// A lookup that adds what it misses: a name not there yet is added with the
// value given (and None comes back), through the index's growing; a name
// there in any case gives its first value back and adds nothing.
TEST(NameIndex, FindOrAddAddsOnlyWhatIsMissing)
{
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) names.push_back("Key" + std::to_string(i));
    const auto isNamed = [&names](std::size_t value, std::string_view name) {
        return equalsIgnoringCase(names[value], name);
    };
    NameIndex index;
    for (std::size_t i = 0; i < names.size(); ++i) {
        ASSERT_EQ(index.findOrAdd(names[i], NameIndex::hashOf(names[i]), i, isNamed), NameIndex::None) << i;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string upper = names[i];
        for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        EXPECT_EQ(index.findOrAdd(upper, NameIndex::hashOf(upper), 999, isNamed), i) << upper;
        EXPECT_EQ(index.find(names[i], isNamed), i) << names[i];
    }
    EXPECT_EQ(index.size(), names.size());
}

// A hash worked out once serves a lookup and the add after it, and agrees
// with the index's own: a name added either way is found either way.
TEST(NameIndex, TakesAHashComputedOnce)
{
    const std::vector<std::string> names = {"nChConfigNum", "bMaximizedWnd", "dyndnsDomain"};
    const auto isNamed = [&names](std::size_t value, std::string_view name) {
        return equalsIgnoringCase(names[value], name);
    };
    EXPECT_EQ(NameIndex::hashOf("NCHCONFIGNUM"), NameIndex::hashOf("nchconfignum"));

    NameIndex index;
    const std::uint32_t hash = NameIndex::hashOf(names[0]);
    EXPECT_EQ(index.find(names[0], hash, isNamed), NameIndex::None);
    EXPECT_TRUE(index.add(names[0], hash, 0, isNamed));
    EXPECT_FALSE(index.add("NCHCONFIGNUM", NameIndex::hashOf("NCHCONFIGNUM"), 1, isNamed));
    EXPECT_TRUE(index.add(names[1], 1, isNamed));
    EXPECT_TRUE(index.add(names[2], NameIndex::hashOf(names[2]), 2, isNamed));

    EXPECT_EQ(index.find("nchconfignum", isNamed), 0u);
    EXPECT_EQ(index.find("BMAXIMIZEDWND", NameIndex::hashOf("BMAXIMIZEDWND"), isNamed), 1u);
    EXPECT_EQ(index.find("DynDnsDomain", isNamed), 2u);
    EXPECT_EQ(index.size(), 3u);
}

}  // namespace
}  // namespace gembroke::test
