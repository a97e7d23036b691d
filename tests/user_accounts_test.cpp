// User accounts: the packed Base64 user lists, the first-run defaults with
// the default recording folder, and the Base64 form of the per-channel
// logins of a 2.0 configuration.
#include "conversion/UserAccounts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "codec/CBase64.h"
#include "conversion/ConverterWrapper.h"
#include "conversion/From20To22Converter.h"
#include "platform/Platform.h"
#include "support/TestSupport.h"

namespace gembroke {
namespace {

namespace fs = std::filesystem;

// The eight characters follow each entry of a packed text list, the last entry included, so a full
// list holds 24 of them and 192 bytes besides its texts.
const std::string Delimiter = "~`^@%;_&";

// Takes the field by array reference, so its width comes from the type and a plain pointer will
// not compile. A text needs room for its closing zero: one of Width characters is refused.
// ASSERT_LT returns from this helper only, so after a refusal the calling test goes on with the
// field as it was.
template <std::size_t Width>
void setText(char (&field)[Width], const std::string& text)
{
    ASSERT_LT(text.size(), Width);
    std::memcpy(field, text.c_str(), text.size() + 1);
}

// Passes the length explicitly, so the text is encoded by its size and not up to a first zero
// byte. The expected values in the tests are built here with the same CBase64 class; independent
// known forms stand in LoginValues.
std::string base64Encode(const std::string& plain)
{
    CBase64 codec;
    codec.encodeBytes(reinterpret_cast<const std::uint8_t*>(plain.data()), static_cast<std::uint32_t>(plain.size()));
    return codec.encodedText();
}

// The result is built from a bare character pointer, so it ends at the first zero byte of the
// decoded data. That suits the packed lists, which are plain text, but not binary data.
std::string base64Decode(const std::string& encoded)
{
    CBase64 codec;
    codec.decodeBytes(encoded.data(), static_cast<std::uint32_t>(encoded.size()));
    return reinterpret_cast<const char*>(codec.plainData());
}

std::string repeated(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// ---------------------------------------------------------------- packed lists

// The texts a default first run packs: one administrator, 23 free entries.
const std::string DefaultUserPlain = "admin" + repeated(Delimiter, 24);
// One number and a space for each of 64 channels of 24 accounts, account by account: 64 ones for
// the administrator, then 23 * 64 = 1472 zeros, 1536 numbers in all.
const std::string DefaultViewPlain = repeated("1 ", 64) + repeated("0 ", 1472);
// 65535 is 0xFFFF, the rights value that DecodesToOneAdministrator expects back; the 23 free
// accounts get 0.
const std::string DefaultRightsPlain = "65535 " + repeated("0 ", 23);

// Pins the plain text inside the Base64, which a round trip alone cannot do: an encoder and a
// decoder that agreed on a wrong layout would still pass that one.
TEST(PackedUserLists, EncodeTheExactPlainTexts)
{
    // make_unique value-initializes the table, so the accounts and channels not set below count as
    // empty or 0 in the expected texts.
    auto users = std::make_unique<UserTable>();
    setText(users->userNames[0], "bob");
    setText(users->userNames[2], "eve smith");
    setText(users->passwords[0], "x y");
    // The second channel of the first account and the last channel of the last account are set, so
    // that a swapped order of accounts and channels, or a list one entry short, shows in the text.
    users->viewChannels[0][1] = 255;
    users->viewChannels[23][63] = 7;
    users->rights[0] = -5;
    users->rights[23] = 2147483647;

    auto record = std::make_unique<V22ConfigData>();
    From20To22Converter converter;
    converter.encodeUsers(*record, *users);

    // Read in table order: account 0 gives "0 255 " and 62 zeros, accounts 1 to 22 give 64 zeros
    // each, and account 23 gives 63 zeros before its "7 ". The last number has its space too.
    const std::string view = "0 255 " + repeated("0 ", 62) + repeated("0 ", 64 * 22) + repeated("0 ", 63) + "7 ";
    const std::string rights = "-5 " + repeated("0 ", 22) + "2147483647 ";
    // An empty entry still gets its delimiter: "bob" is followed by two, its own and that of empty
    // account 1, and the 22 after "eve smith" close accounts 2 to 23.
    EXPECT_EQ(base64Decode(record->LogUser), "bob" + Delimiter + Delimiter + "eve smith" + repeated(Delimiter, 22));
    EXPECT_EQ(base64Decode(record->LogPass), "x y" + repeated(Delimiter, 24));
    EXPECT_EQ(base64Decode(record->LogViewCh), view);
    EXPECT_EQ(base64Decode(record->LogRights), rights);
    // The stored form is the Base64 text itself, without anything around it.
    EXPECT_EQ(record->LogRights, base64Encode(rights));
}

// Checks that decodeUsers undoes encodeUsers for arbitrary contents, names and passwords with
// spaces among them. The fixed seed makes a failing round come back on the next run with the same
// standard library.
TEST(PackedUserLists, RoundTripThroughDecodeUsers)
{
    std::mt19937 random(5202);
    // Every printable character but '~', so that no text holds the delimiter.
    std::uniform_int_distribution<int> character(' ', '}');
    // 67 characters is the longest entry the lists keep; DecodeToleratesIrregularLists shows a
    // longer one being cut to that.
    std::uniform_int_distribution<int> length(0, 67);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<std::int32_t> right(INT32_MIN, INT32_MAX);
    const auto randomText = [&] {
        std::string text(static_cast<std::size_t>(length(random)), ' ');
        for (char& c : text) c = static_cast<char>(character(random));
        return text;
    };

    From20To22Converter converter;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto users = std::make_unique<UserTable>();
        for (int u = 0; u < MaxUsers; ++u) {
            setText(users->userNames[u], randomText());
            setText(users->passwords[u], randomText());
            for (auto& allowed : users->viewChannels[u]) {
                allowed = static_cast<std::uint8_t>(byte(random));
            }
            users->rights[u] = right(random);
        }
        // The longest entries and the extreme numbers in every round.
        setText(users->userNames[round % MaxUsers], std::string(67, 'N'));
        // Names, passwords and rights take their extremes in neighbouring accounts, and these move
        // on by one each round. In round 0 they fall on accounts 0, 1 and 2, in round 19 on
        // accounts 19, 20 and 21.
        setText(users->passwords[(round + 1) % MaxUsers], std::string(67, 'P'));
        users->rights[(round + 2) % MaxUsers] = INT32_MIN;

        auto record = std::make_unique<V22ConfigData>();
        converter.encodeUsers(*record, *users);
        auto decoded = std::make_unique<UserTable>();
        // Fills the table with nonzero bytes before decoding. An entry that decodeUsers left
        // unwritten would otherwise read as empty or 0 and could pass unnoticed.
        std::memset(decoded.get(), 0x5A, sizeof *decoded);
        converter.decodeUsers(*record, *decoded);

        for (int u = 0; u < MaxUsers; ++u) {
            ASSERT_STREQ(decoded->userNames[u], users->userNames[u]) << "account " << u;
            ASSERT_STREQ(decoded->passwords[u], users->passwords[u]) << "account " << u;
            // The channel values are raw bytes that may be 0 anywhere, so they are compared by
            // count and not as strings.
            ASSERT_EQ(std::memcmp(decoded->viewChannels[u], users->viewChannels[u], MaxChannels), 0) << "account " << u;
            ASSERT_EQ(decoded->rights[u], users->rights[u]) << "account " << u;
        }
    }
}

// The worst case for size: if an entry grew or a field shrank, the lengths here would no longer
// match.
TEST(PackedUserLists, LongestTablesStillFitTheirFields)
{
    auto users = std::make_unique<UserTable>();
    for (int u = 0; u < MaxUsers; ++u) {
        setText(users->userNames[u], std::string(67, 'n'));
        setText(users->passwords[u], std::string(67, 'p'));
        std::memset(users->viewChannels[u], 255, MaxChannels);
        users->rights[u] = INT32_MIN;
    }
    auto record = std::make_unique<V22ConfigData>();
    From20To22Converter converter;
    converter.encodeUsers(*record, *users);

    // 24 entries of 67 characters and an 8-character delimiter make 24 * 75 = 1800 bytes, and
    // Base64 turns each 3 bytes into 4 characters: 2400.
    EXPECT_EQ(std::strlen(record->LogUser), 2400u);
    EXPECT_EQ(std::strlen(record->LogPass), 2400u);
    // 1536 numbers of four characters each, "255 ", make 6144 bytes and so 8192 characters.
    EXPECT_EQ(std::strlen(record->LogViewCh), 8192u);
    EXPECT_EQ(base64Decode(record->LogViewCh), repeated("255 ", 1536));
    EXPECT_EQ(base64Decode(record->LogRights), repeated("-2147483648 ", 24));
}

// Lists written by hand or by other tools: whatever is missing reads as empty
// or 0, and whatever the table held before is replaced.
TEST(PackedUserLists, DecodeToleratesIrregularLists)
{
    // The `users` text goes into both the name list and the password list, so one expectation
    // covers the two. The expected vectors may be shorter than the table; the loops below fill in
    // empty texts and zeros.
    struct Case {
        const char* name;
        std::string users;
        std::string rights;
        std::string view;
        std::vector<std::string> expectedUsers;    // the rest empty
        std::vector<std::int32_t> expectedRights;  // the rest 0
        std::vector<std::uint8_t> expectedView;    // account 0 first; the rest 0
    };
    // Numbers are split at single spaces: "1  2" holds an empty entry between its spaces and reads
    // as 1, 0, 2. Each is read up to its first unfit character, so "12abc" gives 12 and "x7" gives
    // 0. 2147483648 wraps to INT32_MIN, and channel values keep their low byte: 256 becomes 0 and
    // -1 becomes 255. A 70-character name is cut to 67, yet the next name still starts after the
    // delimiter.
    const Case cases[] = {
        {"empty fields", "", "", "", {}, {}, {}},
        {"last entry without its delimiter",
         "bob" + Delimiter + Delimiter + "carol",
         "5 -3",
         "1 256 -1",
         {"bob", "", "carol"},
         {5, -3},
         {1, 0, 255}},
        {"overlong entry is cut and the next stays in step",
         std::string(70, 'L') + Delimiter + "next" + Delimiter,
         "1  2",
         "1  1",
         {std::string(67, 'L'), "next"},
         {1, 0, 2},
         {1, 0, 1}},
        {"values read like numbers",
         "a b" + Delimiter,
         "x7 12abc 2147483648 +4",
         "\t3 2x",
         {"a b"},
         {0, 12, INT32_MIN, 4},
         {3, 2}},
    };
    From20To22Converter converter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = std::make_unique<V22ConfigData>();
        setText(record->LogUser, base64Encode(c.users));
        setText(record->LogPass, base64Encode(c.users));
        setText(record->LogRights, base64Encode(c.rights));
        setText(record->LogViewCh, base64Encode(c.view));

        auto users = std::make_unique<UserTable>();
        std::memset(users.get(), 0x5A, sizeof *users);
        converter.decodeUsers(*record, *users);

        for (std::size_t u = 0; u < MaxUsers; ++u) {
            const std::string name = u < c.expectedUsers.size() ? c.expectedUsers[u] : "";
            EXPECT_EQ(users->userNames[u], name) << "account " << u;
            EXPECT_EQ(users->passwords[u], name) << "account " << u;
            EXPECT_EQ(users->rights[u], u < c.expectedRights.size() ? c.expectedRights[u] : 0) << "account " << u;
        }
        // Pads the expected values with zeros to the full 24 * 64 = 1536, so that the whole table
        // is compared and stray values in later accounts show as well.
        std::vector<std::uint8_t> view(c.expectedView);
        view.resize(static_cast<std::size_t>(MaxUsers) * MaxChannels, 0);
        EXPECT_EQ(std::vector<std::uint8_t>(&users->viewChannels[0][0], &users->viewChannels[0][0] + view.size()),
                  view);
    }
}

// ---------------------------------------------------------------- first run

// Points the documents folder at a folder of the test's own for its duration.
class FirstRun : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so that none of them creates a recording folder in the
    // user's real documents folder.
    void SetUp() override { useDocuments(temp_ / "Documents"); }

    // Only redirects the documents folder and does not create it; a test that needs it on disk
    // makes it itself.
    void useDocuments(const fs::path& folder)
    {
        documents_ = folder;
        // emplace destroys the old override before it makes the new one. The setting from before
        // the test is thus back in place when the new override saves it, and calling this
        // repeatedly still restores the right value at the end.
        override_.emplace(folder);
    }

    // The records as they stand after the settings copy: the output holds
    // what the input held.
    void prepare(std::int32_t firstRun)
    {
        // The flag goes into both records, as a copy would leave it. The other texts are markers
        // that differ from any default, so a test can tell a value that was replaced from one that
        // was left alone.
        input_->nFirstRunn = firstRun;
        output_->nFirstRunn = firstRun;
        setText(output_->RecPath[0], "D:/Old recordings");
        setText(output_->RecPath[1], "E:/More");
        setText(output_->LogUser, "copiedUser");
        setText(output_->LogPass, "copiedPass");
        setText(output_->LogViewCh, "copiedView");
        setText(output_->LogRights, "copiedRights");
    }

    // Returns what applyFirstRunDefaults printed. An empty result means that it gave no warning;
    // the changes themselves are read from output_.
    std::string run()
    {
        testing::internal::CaptureStdout();
        converter_.applyFirstRunDefaults(*input_, *output_);
        return testing::internal::GetCapturedStdout();
    }

    // Follows documents_, so after another call of useDocuments it names the folder below the new
    // place.
    fs::path recordingFolder() const { return documents_ / "NORVAK_REC"; }

    // The account defaults hold whatever became of the recording folder, so the folder tests call
    // this too. The flag must be back at 0 as well, or the defaults would count as still to be
    // applied.
    void expectDefaultAccount() const
    {
        EXPECT_EQ(output_->nFirstRunn, 0);
        EXPECT_EQ(base64Decode(output_->LogUser), DefaultUserPlain);
        EXPECT_EQ(base64Decode(output_->LogPass), GEMBROKE_DEFAULT_ADMIN_PASSWORD + repeated(Delimiter, 24));
        EXPECT_EQ(base64Decode(output_->LogViewCh), DefaultViewPlain);
        EXPECT_EQ(base64Decode(output_->LogRights), DefaultRightsPlain);
    }

    // Declared before override_ and so destroyed after it: the documents folder points back to its
    // old place before the temporary folder is removed.
    test::TempDir temp_{"gembroke-firstrun-"};
    fs::path documents_;
    std::optional<test::DocumentsFolderOverride> override_;
    std::unique_ptr<V20ConfigData> input_ = std::make_unique<V20ConfigData>();
    std::unique_ptr<V22ConfigData> output_ = std::make_unique<V22ConfigData>();
    From20To22Converter converter_;
};

// Ties the stored lists to fixed lengths. LogPass is missing from the table because its length
// depends on the password the build sets; expectDefaultAccount compares its text.
TEST_F(FirstRun, DefaultListsHaveTheirExactLengths)
{
    prepare(1);
    EXPECT_EQ(run(), "");

    struct ListCase {
        const char* key;
        const char* stored;
        const std::string& plain;
        std::size_t plainLength;
        std::size_t encodedLength;
    };
    // The names take 5 + 24 * 8 = 197 bytes, which is 66 groups of three, the last one padded: 264
    // characters. The rights take 6 + 23 * 2 = 52 bytes, 18 groups and 72 characters.
    const ListCase lists[] = {
        {"LogUser", output_->LogUser, DefaultUserPlain, 197, 264},
        {"LogViewCh", output_->LogViewCh, DefaultViewPlain, 3072, 4096},
        {"LogRights", output_->LogRights, DefaultRightsPlain, 52, 72},
    };
    for (const ListCase& list : lists) {
        SCOPED_TRACE(list.key);
        EXPECT_EQ(list.plain.size(), list.plainLength);
        EXPECT_EQ(std::strlen(list.stored), list.encodedLength);
        EXPECT_EQ(base64Decode(list.stored), list.plain);
    }
    expectDefaultAccount();
}

// Reads the defaults back through decodeUsers, the way a stored configuration is read, instead of
// comparing the packed texts.
TEST_F(FirstRun, DecodesToOneAdministrator)
{
    prepare(1);
    run();
    auto users = std::make_unique<UserTable>();
    converter_.decodeUsers(*output_, *users);

    EXPECT_STREQ(users->userNames[0], "admin");
    EXPECT_STREQ(users->passwords[0], GEMBROKE_DEFAULT_ADMIN_PASSWORD);
    // The constant in the code and the macro from the build must name the same password; the other
    // checks compare with the macro only.
    EXPECT_STREQ(DefaultAdminPassword, GEMBROKE_DEFAULT_ADMIN_PASSWORD);
    EXPECT_EQ(users->rights[0], 0xFFFF);
    for (int c = 0; c < MaxChannels; ++c) {
        EXPECT_EQ(users->viewChannels[0][c], 1) << "channel " << c;
    }
    for (int u = 1; u < MaxUsers; ++u) {
        EXPECT_STREQ(users->userNames[u], "") << "account " << u;
        EXPECT_STREQ(users->passwords[u], "") << "account " << u;
        EXPECT_EQ(users->rights[u], 0) << "account " << u;
        for (int c = 0; c < MaxChannels; ++c) {
            EXPECT_EQ(users->viewChannels[u][c], 0) << "account " << u << " channel " << c;
        }
    }
}

// Any nonzero flag is a first run; whatever already exists at the recording
// folder's place is left alone, and the path is set all the same.
TEST_F(FirstRun, SetsAndCreatesTheRecordingFolder)
{
    // What is on disk before the run. FolderThere and FileThere need the documents folder as well,
    // so the loop creates it for every state but DocumentsMissing.
    enum class Before { DocumentsMissing, NothingThere, FolderThere, FileThere };
    struct Case {
        const char* name;
        std::int32_t firstRun;
        Before before;
    };
    const Case cases[] = {
        {"flag 1, documents folder missing", 1, Before::DocumentsMissing},
        {"flag 1, no recording folder yet", 1, Before::NothingThere},
        {"flag 7", 7, Before::NothingThere},
        {"flag -1", -1, Before::NothingThere},
        {"folder already there", 1, Before::FolderThere},
        {"file of that name there", 1, Before::FileThere},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh documents folder for each case, so that a recording folder made by an earlier
        // case cannot satisfy a later one.
        useDocuments(temp_ / ("Documents" + std::to_string(index++)));
        // A new record for the same reason: the path set by the case before must not be taken for
        // this one's.
        output_ = std::make_unique<V22ConfigData>();
        prepare(c.firstRun);
        if (c.before != Before::DocumentsMissing) fs::create_directory(documents_);
        if (c.before == Before::FolderThere) {
            fs::create_directory(recordingFolder());
            test::writeFile(recordingFolder() / "clip.avi", "kept");
        }
        if (c.before == Before::FileThere) test::writeFile(recordingFolder(), "a file");

        EXPECT_EQ(run(), "");

        EXPECT_EQ(output_->RecPath[0], documents_.string() + platform::pathSeparator() + "NORVAK_REC");
        EXPECT_STREQ(output_->RecPath[1], "E:/More");
        // A file in the folder's place must keep its contents. In the other states a folder must
        // be there afterwards, even where the documents folder was missing at the start.
        if (c.before == Before::FileThere) {
            EXPECT_EQ(test::readFile(recordingFolder()), "a file");
        } else {
            EXPECT_TRUE(fs::is_directory(recordingFolder()));
        }
        if (c.before == Before::FolderThere) {
            EXPECT_EQ(test::readFile(recordingFolder() / "clip.avi"), "kept");
        }
        expectDefaultAccount();
    }
}

TEST_F(FirstRun, FlagZeroLeavesEverythingAsCopied)
{
    // The documents folder exists here, so the missing recording folder at the end comes from the
    // flag and not from a missing parent.
    fs::create_directory(documents_);
    prepare(0);
    EXPECT_EQ(run(), "");

    EXPECT_EQ(output_->nFirstRunn, 0);
    EXPECT_STREQ(output_->RecPath[0], "D:/Old recordings");
    EXPECT_STREQ(output_->LogUser, "copiedUser");
    EXPECT_STREQ(output_->LogPass, "copiedPass");
    EXPECT_STREQ(output_->LogViewCh, "copiedView");
    EXPECT_STREQ(output_->LogRights, "copiedRights");
    EXPECT_FALSE(fs::exists(recordingFolder()));
}

// "<documents>/NORVAK_REC" must fit 195 characters; a longer one, or no
// documents folder at all, keeps the recording folder that was read and
// creates nothing, but the account defaults still apply.
TEST_F(FirstRun, RecordingFolderThatCannotBeStoredIsKeptAsRead)
{
    // A documents path of exactly `length` characters below the temp folder.
    const auto documentsOfLength = [this](std::size_t length) {
        fs::path folder = temp_.path();
        const std::size_t base = folder.string().size();
        // The length of `rest` below is an unsigned difference and would wrap if the temporary
        // folder's own path were already too long for the case.
        EXPECT_LT(base + 2, length);
        // One character is set aside for the separator. With a temporary path of 30 characters and
        // a length of 184, `rest` has 153, and 30 + 1 + 153 = 184. The slashes put in next replace
        // characters, so the total stays the same.
        std::string rest(length - base - 1, 'd');
        // Split into components a file system accepts.
        for (std::size_t at = 100; at < rest.size(); at += 101) rest[at] = '/';
        return folder / rest;
    };
    struct Case {
        const char* name;
        fs::path documents;
        bool fits;
    };
    // The separator and "NORVAK_REC" add 11 characters, so 184 is the longest documents path that
    // fits and 185 the first that does not.
    const Case cases[] = {
        {"184 characters: 195 in all", documentsOfLength(184), true},
        {"185 characters: 196 in all", documentsOfLength(185), false},
        {"250 characters", documentsOfLength(250), false},
        {"no documents folder", temp_ / "plain-file" / "Documents", false},
    };
    // A plain file where a parent folder would have to be, so that no documents folder can exist
    // or be created below it.
    test::writeFile(temp_ / "plain-file", "not a folder");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made beforehand: the shell creates only the last folder of the
        // path, as the POSIX documents folder does.
        if (c.documents.parent_path() != temp_ / "plain-file") fs::create_directories(c.documents);
        useDocuments(c.documents);
        output_ = std::make_unique<V22ConfigData>();
        prepare(1);

        const std::string printed = run();

        if (c.fits) {
            const std::string expected = c.documents.string() + platform::pathSeparator() + "NORVAK_REC";
            // Checks the test's own arithmetic: if the folder name or the helper changed, this
            // case would no longer sit on the limit.
            ASSERT_EQ(expected.size(), 195u);
            EXPECT_EQ(output_->RecPath[0], expected);
            EXPECT_TRUE(fs::is_directory(recordingFolder()));
            EXPECT_EQ(printed, "");
        } else {
            EXPECT_STREQ(output_->RecPath[0], "D:/Old recordings");
            EXPECT_FALSE(fs::exists(recordingFolder()));
            // rfind from position 0 matches only at the very start of the text. The next check,
            // that the first line end is the last character, allows one line only; it would also
            // hold for empty output, so the two belong together.
            EXPECT_EQ(printed.rfind("WARNING: ", 0), 0u) << printed;
            EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;
        }
        expectDefaultAccount();
    }
}

// ---------------------------------------------------------------- channel logins

struct LoginValue {
    const char* plain;
    // The lengths cover the ways a Base64 text can end: "secret" fills its groups, "admin" leaves
    // two bytes and gets one "=", "foob" leaves one byte and gets two. An empty login stays empty.
    const char* encoded;
};

// Known Base64 forms, one per login field in the order they are encoded.
const LoginValue LoginValues[] = {
    {"admin", "YWRtaW4="}, {"secret", "c2VjcmV0"}, {"foobar", "Zm9vYmFy"}, {"fooba", "Zm9vYmE="},
    {"foob", "Zm9vYg=="},  {"foo", "Zm9v"},        {"fo", "Zm8="},         {"", ""},
};

// The eight login fields of one channel of a record, in encoding order.
std::vector<char*> loginFields(ConfigData& record, int k)
{
    // The pointers lead into `record`, so writing through them changes it, and they hold only
    // while it lives. `k` counts from 0. The order must match LoginValues, since the tests use one
    // index for both.
    ChannelInfo& info = record.channelInfo[k];
    ChannelNotification& notification = record.channelNotification[k];
    return {info.username,          info.passwd,
            notification.smtp_user, notification.smtp_passwd,
            notification.ftp_user,  notification.ftp_passwd,
            notification.ftp_user2, notification.ftp_passwd2};
}

// Input with the known login values in every channel; output holding
// something else, as if the copy had already run.
void fillLogins(ConfigData& input, ConfigData& output, std::uint8_t channels)
{
    input.nChConfigNum = channels;
    output.nChConfigNum = channels;
    // Fills the channels beyond the configured count too, so that a loop running too far would
    // replace a "copied" there and be noticed.
    for (int k = 0; k < MaxChannels; ++k) {
        const std::vector<char*> in = loginFields(input, k);
        const std::vector<char*> out = loginFields(output, k);
        for (std::size_t f = 0; f < in.size(); ++f) {
            // The vector holds bare pointers without the field widths that setText needs, so
            // nothing checks the length here: values added to LoginValues must be short enough for
            // every login field.
            std::strcpy(in[f], LoginValues[f].plain);
            std::strcpy(out[f], "copied");
        }
    }
}

TEST(EncodePasswords, EncodesTheInputLoginsOfTheConfiguredChannelsOnly)
{
    // No channel, some and all 64, which covers both ends of the count.
    for (const std::uint8_t channels : {std::uint8_t{0}, std::uint8_t{2}, std::uint8_t{64}}) {
        SCOPED_TRACE("channel count " + std::to_string(channels));
        auto input = std::make_unique<V20ConfigData>();
        auto output = std::make_unique<V22ConfigData>();
        fillLogins(*input, *output, channels);

        From20To22Converter converter;
        testing::internal::CaptureStdout();
        converter.encodePasswords(*input, *output);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

        for (int k = 0; k < MaxChannels; ++k) {
            const std::vector<char*> out = loginFields(*output, k);
            for (std::size_t f = 0; f < out.size(); ++f) {
                // The encoded text comes from the input, so "copied" must be gone from the
                // configured channels. That includes the last field, whose empty login has to
                // overwrite it with an empty text.
                const char* expected = k < channels ? LoginValues[f].encoded : "copied";
                EXPECT_STREQ(out[f], expected) << "channel " << k + 1 << " field " << f;
            }
        }
        // The dynamic-DNS login is not a channel login.
        EXPECT_STREQ(output->dyndnsUser, "");
    }
}

// A login of 49 or more characters has a Base64 form longer than its field:
// whole groups are kept, and the user is told which field to enter again
// without the value itself reaching the console.
TEST(EncodePasswords, LongLoginsKeepWholeGroupsAndWarn)
{
    const std::string alphabet = "Pa55w0rd-with.many+different_characters!0123456789abcdefghijklmnopqrs";
    ASSERT_GE(alphabet.size(), 67u);
    // 48 characters are 16 groups and fill the 64 stored characters exactly. 49 need a 17th group
    // and 68 characters, so the cut starts there; 67 would need 92.
    for (const std::size_t length :
         {std::size_t{48}, std::size_t{49}, std::size_t{50}, std::size_t{51}, std::size_t{66}, std::size_t{67}}) {
        SCOPED_TRACE("length " + std::to_string(length));
        const std::string value = alphabet.substr(0, length);
        auto input = std::make_unique<V20ConfigData>();
        auto output = std::make_unique<V22ConfigData>();
        fillLogins(*input, *output, 2);
        // The last field of the last configured channel. Index 1 is the channel that the warning
        // calls 2.
        setText(input->channelNotification[1].ftp_passwd2, value);

        From20To22Converter converter;
        testing::internal::CaptureStdout();
        converter.encodePasswords(*input, *output);
        const std::string printed = testing::internal::GetCapturedStdout();

        const std::string stored = output->channelNotification[1].ftp_passwd2;
        // Cutting the full Base64 text at 64 characters falls between two groups, because 64 is a
        // multiple of 4.
        EXPECT_EQ(stored, base64Encode(value).substr(0, 64));
        EXPECT_EQ(stored.size(), 64u);
        // Whole groups: the stored text decodes to the first 48 characters.
        EXPECT_EQ(base64Decode(stored), value.substr(0, 48));
        // The other fields are not disturbed.
        EXPECT_STREQ(output->channelNotification[1].ftp_user2, "Zm8=");
        EXPECT_STREQ(output->channelInfo[0].username, "YWRtaW4=");

        if (length == 48) {
            EXPECT_EQ(printed, "");
        } else {
            EXPECT_EQ(printed.rfind("WARNING: ", 0), 0u) << printed;
            EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;
            EXPECT_NE(printed.find("'ftp_passwd2'"), std::string::npos) << printed;
            EXPECT_NE(printed.find("channel 2"), std::string::npos) << printed;
            EXPECT_NE(printed.find("entered again"), std::string::npos) << printed;
            // The first eight characters stand for the value: neither the login as typed nor its
            // Base64 form, which anyone can decode, may be printed.
            EXPECT_EQ(printed.find(value.substr(0, 8)), std::string::npos) << printed;
            EXPECT_EQ(printed.find(stored.substr(0, 8)), std::string::npos) << printed;
        }
    }
}

// 2.1 and 2.2 configurations already hold their logins in the stored form.
TEST(EncodePasswords, LaterFormatsKeepTheLoginsAsRead)
{
    struct Case {
        const char* name;
        // Held by the base type, so one loop can run both converters through the same convert
        // call.
        std::unique_ptr<From20To22Converter> converter;
    };
    Case cases[] = {
        {"2.1 to 2.2", std::make_unique<From21To22Converter>()},
        {"default converter", std::make_unique<DefaultConverter>()},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto input = std::make_unique<V22ConfigData>();
        auto output = std::make_unique<V22ConfigData>();
        fillLogins(*input, *output, 3);
        // With a nonzero flag the first-run defaults would replace LogUser, and the last check
        // could not tell whether the list was copied.
        input->nFirstRunn = 0;
        setText(input->LogUser, "storedUsers");

        // Runs the whole conversion and not encodePasswords alone, so an encoding step at any
        // point of it would show: "admin" would come out as "YWRtaW4=".
        c.converter->convert(*input, *output);

        for (int k = 0; k < 3; ++k) {
            const std::vector<char*> out = loginFields(*output, k);
            for (std::size_t f = 0; f < out.size(); ++f) {
                EXPECT_STREQ(out[f], LoginValues[f].plain) << "channel " << k + 1 << " field " << f;
            }
        }
        EXPECT_STREQ(output->LogUser, "storedUsers");
    }
}

}  // namespace
}  // namespace gembroke
