#include "conversion/UserAccounts.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "config/FixedField.h"
#include "conversion/From20To22Converter.h"
#include "conversion/NumberList.h"
#include "platform/Platform.h"
#include "platform/Console.h"

#ifndef GEMBROKE_DEFAULT_ADMIN_PASSWORD
#error "The build must define GEMBROKE_DEFAULT_ADMIN_PASSWORD"
#endif

namespace gembroke {

const char DefaultAdminPassword[] = GEMBROKE_DEFAULT_ADMIN_PASSWORD;
static_assert(sizeof(DefaultAdminPassword) <= sizeof(UserTable::passwords[0]),
              "the default administrator password has at most 67 characters");

namespace {

constexpr std::string_view RecordingFolderName = "NORVAK_REC";

// The Base64 form of `plain`; it lives in the codec's buffer, so the caller
// copies it before the codec is used again.
std::string_view encode(CBase64& codec, std::string_view plain)
{
    const char* bytes = plain.empty() ? "" : plain.data();
    codec.encodeBytes(reinterpret_cast<const std::uint8_t*>(bytes), static_cast<std::uint32_t>(plain.size()));
    return codec.encodedText();
}

// The decoded text up to its first NUL, copied out of the codec.
std::string decode(CBase64& codec, std::string_view encoded)
{
    const char* characters = encoded.empty() ? "" : encoded.data();
    codec.decodeBytes(characters, static_cast<std::uint32_t>(encoded.size()));
    return reinterpret_cast<const char*>(codec.plainData());
}

// A packed list is built in its own field in the application, so it can
// never hold more than the field does; with 24 accounts it always fits.
template <std::size_t Width>
void storePacked(CBase64& codec, char (&field)[Width], std::string plain)
{
    if (plain.size() > Width - 1) plain.resize(Width - 1);
    setFieldText(field, encode(codec, plain));
}

// Every entry, the empty ones and the last included, is followed by the
// delimiter, so the list always holds exactly MaxUsers delimiters.
std::string packTexts(const char (&texts)[MaxUsers][LoginFieldWidth], std::string_view delimiter)
{
    std::string plain;
    for (const auto& text : texts) {
        plain += fieldText(text);
        plain += delimiter;
    }
    return plain;
}

void unpackTexts(CBase64& codec, std::string_view field, std::string_view delimiter,
                 char (&texts)[MaxUsers][LoginFieldWidth])
{
    std::string plain = decode(codec, field);
    // Each delimiter ends the entry before it; the search goes on after it.
    if (!delimiter.empty()) {
        for (std::size_t at = plain.find(delimiter); at != std::string::npos;
             at = plain.find(delimiter, at + delimiter.size())) {
            plain[at] = '\0';
        }
    }
    // An entry is skipped by its full length even when it is too long for the
    // table, so the entries after it stay in step.
    std::size_t position = 0;
    for (auto& text : texts) {
        std::string_view entry;
        if (position < plain.size()) {
            entry = std::string_view(plain).substr(position);
            entry = entry.substr(0, entry.find('\0'));
        }
        setFieldText(text, entry);
        position += entry.size() + delimiter.size();
    }
}

// The eight per-channel login fields, in the order they are encoded: the
// channel's own two here, its notifications' six in the next table.
struct InfoLogin {
    const char* key;
    char (ChannelInfo::*field)[LoginFieldWidth];
};
constexpr InfoLogin InfoLogins[] = {
    {"username", &ChannelInfo::username},
    {"passwd", &ChannelInfo::passwd},
};

struct NotificationLogin {
    const char* key;
    char (ChannelNotification::*field)[LoginFieldWidth];
};
constexpr NotificationLogin NotificationLogins[] = {
    {"smtp_user", &ChannelNotification::smtp_user}, {"smtp_passwd", &ChannelNotification::smtp_passwd},
    {"ftp_user", &ChannelNotification::ftp_user},   {"ftp_passwd", &ChannelNotification::ftp_passwd},
    {"ftp_user2", &ChannelNotification::ftp_user2}, {"ftp_passwd2", &ChannelNotification::ftp_passwd2},
};

// A login of 49 to 67 characters has a Base64 form longer than its field.
// Only whole four-character groups are kept, since a cut group would decode
// to a wrong last character; the user is told which field to enter again,
// never what it held.
void encodeLogin(CBase64& codec, const char (&source)[LoginFieldWidth], char (&target)[LoginFieldWidth],
                 const char* key, int channel)
{
    std::string_view encoded = encode(codec, fieldText(source));
    if (encoded.size() >= sizeof target) {
        constexpr std::size_t wholeGroups = (sizeof target - 1) / 4 * 4;
        encoded = encoded.substr(0, wholeGroups);
        printOut(
            "WARNING: The value of '%s' of channel %d is too long for format 2.2; "
            "it must be entered again.\n",
            key, channel);
    }
    setFieldText(target, encoded);
}

}  // namespace

void From20To22Converter::encodeUsers(ConfigData& data, const UserTable& users)
{
    const std::string_view delimiter = fieldText(data.listDelimiter);
    storePacked(codec(), data.LogUser, packTexts(users.userNames, delimiter));
    storePacked(codec(), data.LogPass, packTexts(users.passwords, delimiter));

    std::string viewChannels;
    for (const auto& account : users.viewChannels) {
        for (const std::uint8_t allowed : account) {
            viewChannels += std::to_string(allowed);
            viewChannels += ' ';
        }
    }
    storePacked(codec(), data.LogViewCh, std::move(viewChannels));

    std::string rights;
    for (const std::int32_t value : users.rights) {
        rights += std::to_string(value);
        rights += ' ';
    }
    storePacked(codec(), data.LogRights, std::move(rights));
}

void From20To22Converter::decodeUsers(const ConfigData& data, UserTable& users)
{
    const std::string_view delimiter = fieldText(data.listDelimiter);
    unpackTexts(codec(), fieldText(data.LogUser), delimiter, users.userNames);
    unpackTexts(codec(), fieldText(data.LogPass), delimiter, users.passwords);

    const std::string viewChannels = decode(codec(), fieldText(data.LogViewCh));
    NumberListReader viewReader(viewChannels);
    for (auto& account : users.viewChannels) {
        for (std::uint8_t& allowed : account) allowed = viewReader.nextByte();
    }

    const std::string rights = decode(codec(), fieldText(data.LogRights));
    NumberListReader rightsReader(rights);
    for (std::int32_t& value : users.rights) value = rightsReader.next();
}

namespace {

// Points the first recording folder at the documents folder and creates it.
// One that cannot be placed there keeps the path the configuration already
// had: a cut path, or one at the root of the file system, would send
// recordings somewhere nobody looks.
void setDefaultRecordingFolder(ConfigData& output)
{
    const std::string documents = platform::documentsFolder();
    if (documents.empty()) {
        printOut(
            "WARNING: The documents folder could not be found; the first recording "
            "folder (RecPath01) was kept as read and no folder was created.\n");
        return;
    }
    std::string recordingFolder = documents;
    recordingFolder += platform::pathSeparator();
    recordingFolder += RecordingFolderName;
    if (recordingFolder.size() >= sizeof output.RecPath[0]) {
        printOut(
            "WARNING: The recording folder \"%s\" is longer than the %zu characters "
            "format 2.2 allows; the first recording folder (RecPath01) was kept as "
            "read and no folder was created.\n",
            printable(recordingFolder).c_str(), sizeof output.RecPath[0] - 1);
        return;
    }
    setFieldText(output.RecPath[0], recordingFolder);
    // A folder that cannot be made does not stop the conversion; the path is
    // the right one all the same.
    if (!platform::pathExists(recordingFolder.c_str())) platform::createFolder(recordingFolder.c_str());
}

// The rights value the application gives its default administrator: all of
// the low sixteen bits set.
constexpr std::int32_t AllRights = 0xFFFF;

// The one account a first run starts with: "admin" with the built-in
// password, every right and every channel.
std::unique_ptr<UserTable> defaultAdministrator()
{
    auto users = std::make_unique<UserTable>();
    setFieldText(users->userNames[0], "admin");
    setFieldText(users->passwords[0], DefaultAdminPassword);
    users->rights[0] = AllRights;
    std::fill(std::begin(users->viewChannels[0]), std::end(users->viewChannels[0]), std::uint8_t{1});
    return users;
}

}  // namespace

void From20To22Converter::applyFirstRunDefaults(const ConfigData& input, ConfigData& output)
{
    if (input.nFirstRunn == 0) return;
    setDefaultRecordingFolder(output);
    output.nFirstRunn = 0;
    encodeUsers(output, *defaultAdministrator());
}

void From20To22Converter::encodePasswords(const ConfigData& input, ConfigData& output)
{
    const int channels = std::min<int>(output.nChConfigNum, MaxChannels);
    for (int k = 0; k < channels; ++k) {
        const int channel = k + 1;
        for (const InfoLogin& login : InfoLogins) {
            encodeLogin(codec(), input.channelInfo[k].*login.field, output.channelInfo[k].*login.field, login.key,
                        channel);
        }
        for (const NotificationLogin& login : NotificationLogins) {
            encodeLogin(codec(), input.channelNotification[k].*login.field, output.channelNotification[k].*login.field,
                        login.key, channel);
        }
    }
}

}  // namespace gembroke
