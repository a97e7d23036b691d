// The settings copy of the conversion: which fields reach the output record,
// for which channels and e-maps, and what happens to a text that breaks the
// record's own invariant.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "config/ConfigData.h"
#include "config/KeyTable.h"
#include "conversion/From20To22Converter.h"
#include "support/RecordValues.h"

namespace gembroke {
namespace {

using test::fieldText;
using test::forEachRecordKey;

std::vector<std::string> allFieldTexts(const ConfigData& record)
{
    std::vector<std::string> texts;
    forEachRecordKey([&](SectionKind, int element, const KeyRow& row, const char*, int index) {
        texts.push_back(fieldText(row, record, element, index));
    });
    return texts;
}

TEST(SettingsCopy, CopiesTheTransferredFieldsOfTheConfiguredChannelsAndEveryEmap)
{
    for (const int channels : {0, 3, 64, 255}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        auto input = std::make_unique<V20ConfigData>();
        test::fillRecord(*input, 11, test::TextLimit::FieldWidth);
        // The copy takes every e-map, whatever the writer later makes of an unnamed one.
        input->emapInfo[1].picname[0] = '\0';
        std::snprintf(input->emapInfo[2].picname, 32, "%s", "Yard");

        auto output = std::make_unique<V22ConfigData>();
        test::fillRecord(*output, 99, test::TextLimit::FieldWidth);
        output->nChConfigNum = static_cast<std::uint8_t>(channels);
        const std::vector<std::string> before = allFieldTexts(*output);
        const auto versionsBefore = std::make_tuple(output->minorVersion, output->majorVersion);

        int failures = 0;
        copyTransferredFields(*input, *output, [&](SectionKind, int, const char*) { ++failures; });
        EXPECT_EQ(failures, 0);

        const int copiedChannels = std::min(channels, MaxChannels);
        std::size_t position = 0;
        int mismatches = 0;
        forEachRecordKey([&](SectionKind kind, int element, const KeyRow& row, const char* key, int index) {
            const bool sectionCopied = kind != SectionKind::Channel || element < copiedChannels;
            const std::string expected =
                sectionCopied && row.copied() ? fieldText(row, *input, element, index) : before[position];
            if (fieldText(row, *output, element, index) != expected && ++mismatches <= 10) {
                ADD_FAILURE() << sectionName(kind, element) << "/" << key << " is '"
                              << fieldText(row, *output, element, index) << "', expected '" << expected << "'";
            }
            ++position;
        });
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(std::make_tuple(output->minorVersion, output->majorVersion), versionsBefore);

        // Named here rather than taken from the table: the fields the 2.2
        // output must not take from the input.
        EXPECT_EQ(output->nChConfigNum, channels);
        const auto& kept = before;
        std::size_t at = 0;
        forEachRecordKey([&](SectionKind kind, int element, const KeyRow& row, const char* key, int) {
            const std::string name = key;
            const bool neverCopied = name == "nLanguageVersion" || name == "bMuteAudOut" || name == "nStartNeedLogin" ||
                                     name == "vidsize" || name == "vidfrnum" || name == "audbitrate" ||
                                     name == "videocolor" || name == "motsmart";
            if (neverCopied && element == 0) {
                SCOPED_TRACE(sectionName(kind, element) + "/" + name);
                EXPECT_EQ(fieldText(row, *output, element, 0), kept[at]);
            }
            ++at;
        });
    }
}

// The record holds 64 channels; a larger count would make every later step
// run past them.
TEST(ChannelCount, IsBoundedByTheChannelsTheRecordHolds)
{
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {63, 63}, {64, 64}, {65, 64}, {200, 64}, {255, 64}};
    for (const auto& [given, kept] : cases) {
        SCOPED_TRACE(given);
        auto input = std::make_unique<V20ConfigData>();
        auto output = std::make_unique<V22ConfigData>();
        input->nChConfigNum = static_cast<std::uint8_t>(given);
        From20To22Converter converter;
        converter.convertChannelCount(*input, *output);
        EXPECT_EQ(output->nChConfigNum, kept);
    }
}

TEST(SettingsCopy, TextWithoutItsNulIsEmptiedAndNamedButNeverShown)
{
    auto input = std::make_unique<V20ConfigData>();
    test::fillRecord(*input, 5, test::TextLimit::FieldWidth);
    std::memset(input->RecPath[2], 'R', sizeof input->RecPath[2]);
    std::memset(input->channelNotification[2].smtp_passwd, 'S', sizeof input->channelNotification[2].smtp_passwd);
    std::memset(input->emapInfo[1].picname, 'P', sizeof input->emapInfo[1].picname);
    // Texts one character short of their field are fine.
    std::memset(input->channelInfo[2].chname, 'c', 31);
    input->channelInfo[2].chname[31] = '\0';
    std::memset(input->LogUser, 'u', 8199);
    input->LogUser[8199] = '\0';

    auto output = std::make_unique<V22ConfigData>();
    output->nChConfigNum = 3;
    From20To22Converter converter;
    testing::internal::CaptureStdout();
    converter.copySettings(*input, *output);
    std::fflush(stdout);
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(printed,
              "ERROR: Could not copy 'RecPath03'\n"
              "ERROR: Could not copy 'smtp_passwd' of channel 3\n"
              "ERROR: Could not copy 'picname' of e-map 2\n");
    EXPECT_EQ(printed.find("SSS"), std::string::npos);

    EXPECT_STREQ(output->RecPath[2], "");
    EXPECT_STREQ(output->channelNotification[2].smtp_passwd, "");
    EXPECT_STREQ(output->emapInfo[1].picname, "");
    EXPECT_STREQ(output->channelInfo[2].chname, input->channelInfo[2].chname);
    EXPECT_EQ(std::strlen(output->LogUser), 8199u);
    // The copy goes on after each failure.
    EXPECT_STREQ(output->RecPath[3], input->RecPath[3]);
    EXPECT_STREQ(output->channelNotification[2].email_from, input->channelNotification[2].email_from);
    EXPECT_STREQ(output->emapInfo[1].picdir, input->emapInfo[1].picdir);
    EXPECT_STREQ(output->emapInfo[15].devposy, input->emapInfo[15].devposy);
}

}  // namespace
}  // namespace gembroke
