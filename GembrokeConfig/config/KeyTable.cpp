/*
 * Describes the stored keys as constant tables and moves values between keys and record fields
 * through them. Each row is built at compile time from a pointer to member; the templates turn
 * that pointer into plain functions whose addresses the row carries, so callers handle fields of
 * different types through one row type. storeInt and storeText write single values, while
 * copyTransferredFields walks the setting, channel and e-map tables to carry one record over to
 * another. Elements and indexes count from 0 in the code and from 1 in the names made for sections
 * and repeated keys.
 */
#include "config/KeyTable.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace gembroke {

namespace {

// Depends on the template parameter, so a static_assert using it fires only when its branch is
// really instantiated, not whenever the template is parsed.
template <class>
struct DependentFalse : std::false_type {};

// Splits a pointer to member into the struct that declares the field and the field's type. For
// &ConfigData::RecPath, Owner is ConfigData and Type is char[12][196]. The primary template stays
// undefined, so anything but a pointer to member stops the build.
template <class>
struct MemberOf;
template <class O, class T>
struct MemberOf<T O::*> {
    using Owner = O;
    using Type = T;
};

// The sub-record that holds a field of type Owner: the record itself, one
// element of a channel or e-map array, or the 2.2 part of the record.
template <class Owner, class Record>
auto& elementOf(Record& record, [[maybe_unused]] int element)
{
    // Used only by the array branches. The element is not checked against the array size, so
    // callers must pass one below MaxChannels or MaxEmaps.
    [[maybe_unused]] const auto k = static_cast<std::size_t>(element);
    if constexpr (std::is_same_v<Owner, ConfigData>) {
        return record;
    } else if constexpr (std::is_same_v<Owner, V22ConfigData>) {
        using Target = std::conditional_t<std::is_const_v<Record>, const V22ConfigData&, V22ConfigData&>;
        // The version fields exist only in a V22ConfigData. The cast to a reference throws
        // std::bad_cast for any other record instead of reading past its end.
        return dynamic_cast<Target>(record);
    } else if constexpr (std::is_same_v<Owner, ChannelInfo>) {
        return record.channelInfo[k];
    } else if constexpr (std::is_same_v<Owner, ChannelEncoding>) {
        return record.channelEncoding[k];
    } else if constexpr (std::is_same_v<Owner, ChannelSchedule>) {
        return record.channelSchedule[k];
    } else if constexpr (std::is_same_v<Owner, ChannelNotification>) {
        return record.channelNotification[k];
    } else if constexpr (std::is_same_v<Owner, EmapInfo>) {
        return record.emapInfo[k];
    } else {
        static_assert(DependentFalse<Owner>::value, "no section holds fields of this type");
    }
}

// Gives the one access shape on which the functions below build: a span over the characters of a
// text field, or a pointer to an integer. Constness follows the record, so a const record yields
// read-only access. `index` matters only for a two-dimensional field, where it picks the row:
// RecPath with index 3 gives the 196 characters of the fourth path. Like the element, it is not
// checked here.
template <auto Member, class Record>
auto fieldIn(Record& record, int element, [[maybe_unused]] int index)
{
    using Type = typename MemberOf<decltype(Member)>::Type;
    auto& field = elementOf<typename MemberOf<decltype(Member)>::Owner>(record, element).*Member;
    if constexpr (std::rank_v<Type> == 2) {
        return std::span(field[static_cast<std::size_t>(index)]);
    } else if constexpr (std::rank_v<Type> == 1) {
        return std::span(field);
    } else {
        return &field;
    }
}

// Instantiated once per field, so that a row can hold an ordinary function pointer with the same
// signature for whichever field it describes.
template <auto Member>
FieldRef locateField(ConfigData& record, int element, int index)
{
    return FieldRef(fieldIn<Member>(record, element, index));
}

// The read-only counterpart of locateField, for callers that hold a const record.
template <auto Member>
ConstFieldRef viewField(const ConfigData& record, int element, int index)
{
    return ConstFieldRef(fieldIn<Member>(record, element, index));
}

// Narrows an int to the field's width by keeping its low bits; no value is rejected. Only integer
// rows carry this function.
template <auto Member>
void storeNumberField(const KeyRow& row, ConfigData& record, int element, int index, int value)
{
    auto* field = fieldIn<Member>(record, element, index);
    using Field = std::remove_pointer_t<decltype(field)>;
    // Only a 16-bit field can be cut further by EightBit. Storing 300 in nKeepRecDays, which has
    // that rule, keeps 300 - 256 = 44, while 300 in nWebServerPort stays 300 and 70000 there
    // becomes 70000 - 65536 = 4464.
    if constexpr (std::is_same_v<Field, std::uint16_t>) {
        *field = row.has(KeyRule::EightBit) ? static_cast<std::uint8_t>(value) : static_cast<std::uint16_t>(value);
    } else {
        *field = static_cast<Field>(value);
    }
}

// The fixed-size span from fieldIn converts to one of run-time size here, which gives text rows of
// different widths one signature.
template <auto Member>
std::span<char> textFieldOf(ConfigData& record, int element, int index)
{
    return fieldIn<Member>(record, element, index);
}

// Typed for its field, so that the copy of a record, field by field, asks
// nothing of the field's kind at run time.
template <auto Member>
bool copyField(const ConfigData& in, ConfigData& out, int element, int index)
{
    const auto source = fieldIn<Member>(in, element, index);
    const auto target = fieldIn<Member>(out, element, index);
    // fieldIn returns a pointer for an integer and a span for a text, so the pointer test tells
    // the two kinds apart at compile time.
    if constexpr (std::is_pointer_v<decltype(source)>) {
        *target = *source;
        // An integer copy cannot fail; false is returned only for a damaged text.
        return true;
    } else {
        // Only a record that breaks its own invariant holds a text without
        // its NUL.
        const void* end = std::memchr(source.data(), '\0', source.size());
        // The target gets an empty text rather than a cut one, and the caller learns of it through
        // the result.
        if (end == nullptr) {
            target[0] = '\0';
            return false;
        }
        // Copies up to and including the NUL, hence the + 1: "ab" moves 3 bytes. What lies behind
        // the NUL in the target stays as it was, so two equal texts need not have equal field
        // bytes. Source and target are the same member and therefore equally wide, which is why no
        // length check is needed.
        std::memcpy(target.data(), source.data(),
                    static_cast<std::size_t>(static_cast<const char*>(end) - source.data()) + 1);
        return true;
    }
}

// Gives the text to be written for a field without allocating in the usual case. The view may
// point into the record or into `scratch`, so both must outlive it, and the next call with the
// same scratch can overwrite it.
template <auto Member>
std::string_view writtenField(const KeyRow& row, const ConfigData& record, int element, int index, WrittenText& scratch)
{
    const auto field = fieldIn<Member>(record, element, index);
    if constexpr (std::is_pointer_v<decltype(field)>) {
        // Any nonzero value is written as "1", so a stored 5 does not survive a round trip.
        if (row.has(KeyRule::FlagText)) return *field != 0 ? "1" : "0";
        // One byte of the buffer is held back from to_chars, which writes no terminator, for the
        // NUL added below.
        char* end =
            std::to_chars(scratch.number, scratch.number + sizeof scratch.number - 1, static_cast<long>(*field)).ptr;
        *end = '\0';
        return {scratch.number, static_cast<std::size_t>(end - scratch.number)};
    } else {
        // The view excludes the NUL; an empty field gives a view of length 0.
        if (const void* end = std::memchr(field.data(), '\0', field.size())) {
            return {field.data(), static_cast<std::size_t>(static_cast<const char*>(end) - field.data())};
        }
        // A text without its NUL breaks the record's invariant; what the
        // field holds is written rather than read past it.
        scratch.unterminated.assign(field.data(), field.size());
        return scratch.unterminated;
    }
}

// Maps the field's exact type to the run-time tag in the row. The match is by type and not by
// size, so a field of another integer type stops the build until a branch is added.
template <class T>
consteval FieldType integerTypeOf()
{
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        return FieldType::UInt8;
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
        return FieldType::UInt16;
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        return FieldType::Int32;
    } else {
        static_assert(DependentFalse<T>::value, "an integer key needs a uint8, uint16 or int32 field");
    }
}

// A mistake in a row below stops the build: these run at compile time, and
// the throw makes the offending row a non-constant expression.
template <auto Member>
consteval KeyRow intKey(const char* key, int defaultValue, KeyRule rules = KeyRule::Plain)
{
    using Type = typename MemberOf<decltype(Member)>::Type;
    constexpr FieldType type = integerTypeOf<Type>();
    // The text members are filled with zero or null. The null textField is what storeText uses to
    // recognise an integer row.
    const KeyRow row{.key = key,
                     .keyLength = std::char_traits<char>::length(key),
                     .type = type,
                     .width = 0,
                     .repeat = 1,
                     .defaultInt = defaultValue,
                     .defaultText = nullptr,
                     .defaultLength = 0,
                     .size = 0,
                     .rules = rules,
                     .locate = &locateField<Member>,
                     .view = &viewField<Member>,
                     .storeNumber = &storeNumberField<Member>,
                     .textField = nullptr,
                     .copy = &copyField<Member>,
                     .written = &writtenField<Member>};
    // storeNumberField looks at EightBit only for 16-bit fields, so on another width the rule
    // would be silently ignored.
    if (row.has(KeyRule::EightBit) && type != FieldType::UInt16) throw "EightBit is for 16-bit fields";
    return row;
}

// Builds the row of a text key. `size` counts the NUL and may be smaller than the field: RecPath
// has size 188 in a field 196 wide, so at most 187 characters are stored.
template <auto Member>
consteval KeyRow textKey(const char* key, const char* defaultValue, std::size_t size, KeyRule rules = KeyRule::Plain)
{
    using Type = typename MemberOf<decltype(Member)>::Type;
    static_assert(
        std::is_same_v<std::remove_all_extents_t<Type>, char> && std::rank_v<Type> >= 1 && std::rank_v<Type> <= 2,
        "a text key needs a char[N] field (or char[R][N] for a repeated key)");
    // The last dimension is the text's width and, with two dimensions, the first is the repeat
    // count. char[12][196] gives width 196 and repeat 12; char[32] gives width 32 and repeat 1.
    constexpr std::size_t width = std::extent_v<Type, std::rank_v<Type> - 1>;
    constexpr int repeat = std::rank_v<Type> == 2 ? static_cast<int>(std::extent_v<Type, 0>) : 1;
    // The reader keeps size-1 characters plus a NUL, in the field and in its
    // scratch buffer; a larger size would overflow one of them.
    if (size == 0 || size > width || size > MaxReadSize) throw "size does not fit the field";
    // Here storeNumber is null, the mirror image of intKey, and storeInt rejects the row by it.
    return KeyRow{.key = key,
                  .keyLength = std::char_traits<char>::length(key),
                  .type = FieldType::Text,
                  .width = width,
                  .repeat = repeat,
                  .defaultInt = 0,
                  .defaultText = defaultValue,
                  .defaultLength = std::char_traits<char>::length(defaultValue),
                  .size = size,
                  .rules = rules,
                  .locate = &locateField<Member>,
                  .view = &viewField<Member>,
                  .storeNumber = nullptr,
                  .textField = &textFieldOf<Member>,
                  .copy = &copyField<Member>,
                  .written = &writtenField<Member>};
}

constexpr KeyRule NotIn22 = KeyRule::NotIn22;
constexpr KeyRule EightBit = KeyRule::EightBit;
constexpr KeyRule FlagText = KeyRule::FlagText;
constexpr KeyRule NotCopied = KeyRule::NotCopied;

using D = ConfigData;
using CI = ChannelInfo;
using CE = ChannelEncoding;
using CS = ChannelSchedule;
using CN = ChannelNotification;
using EM = EmapInfo;

// nChConfigNum is bounded by its own conversion step before the copy.
constexpr KeyRow SettingRows[] = {
    intKey<&D::nXWidthWnd>("nXWidthWnd", 1024),
    intKey<&D::nYHeightWnd>("nYHeightWnd", 600),
    intKey<&D::bMaximizedWnd>("bMaximizedWnd", 0),
    intKey<&D::nChConfigNum>("nChConfigNum", 0, NotCopied),
    intKey<&D::nLanguageVersion>("nLanguageVersion", 1, NotIn22),
    intKey<&D::bFccyuy2>("bFccyuy2", 1),
    intKey<&D::nStartNeedLogin>("nStartNeedLogin", 0, NotIn22),
    intKey<&D::nWebServerPort>("nWebServerPort", 80),
    intKey<&D::nRtspServerPort>("nRtspServerPort", 554),
    intKey<&D::nStartMonitor>("nStartMonitor", 0),
    intKey<&D::nStartShowMode>("nStartShowMode", 0),
    intKey<&D::nStartMultiShow>("nStartMultiShow", 3),
    intKey<&D::bWebServerLogin>("bWebServerLogin", 1),
    intKey<&D::bRtspServerLogin>("bRtspServerLogin", 1),
    intKey<&D::nAutoNextPage>("nAutoNextPage", 0),
    intKey<&D::dyndnsType>("dyndnsType", 0),
    textKey<&D::dyndnsDomain>("dyndnsDomain", "", 31),
    textKey<&D::dyndnsUser>("dyndnsUser", "", 31),
    textKey<&D::dyndnsPass>("dyndnsPass", "", 31),
    textKey<&D::LogUser>("LogUser", "", 8192),
    textKey<&D::LogPass>("LogPass", "", 8192),
    textKey<&D::LogViewCh>("LogViewCh", "", 8192),
    textKey<&D::LogRights>("LogRights", "", 8192),
    intKey<&D::bAutoDelRec>("bAutoDelRec", 1),
    intKey<&D::nKeepRecDays>("nKeepRecDays", 15, EightBit),
    textKey<&D::RecPath>("RecPath", "", 188),
    intKey<&D::nFirstRunn>("nFirstRunn", 1, FlagText),
    intKey<&D::bMuteAudOut>("bMuteAudOut", 0, NotIn22),
    intKey<&D::nCurRecDrive>("nCurRecDrive", 0),
};

// Rows from four sub-records share one table because the same channel element selects an entry in
// each of the four arrays; elementOf finds the right array from the member's owner. A new text
// field needs a row here as well: through these rows the ConfigData constructor ends its texts and
// copyTransferredFields finds what to copy.
constexpr KeyRow ChannelRows[] = {
    intKey<&CI::status>("status", 0),
    intKey<&CI::mode>("mode", 0),
    textKey<&CI::chname>("chname", "", 32),
    intKey<&CI::videoin>("videoin", 0),
    textKey<&CI::videoname>("videoname", "", 118),
    intKey<&CI::width>("width", 0),
    intKey<&CI::height>("height", 0),
    intKey<&CI::framenum>("framenum", 0),
    intKey<&CI::videosubin>("videosubin", 0),
    intKey<&CI::audioin>("audioin", 0),
    textKey<&CI::audioname>("audioname", "", 118),
    textKey<&CI::netipaddr>("netipaddr", "", 63),
    intKey<&CI::netport>("netport", 80),
    intKey<&CI::netchno>("netchno", 0),
    textKey<&CI::username>("username", "", LoginFieldWidth),
    textKey<&CI::passwd>("passwd", "", LoginFieldWidth),
    intKey<&CI::ipcamera>("ipcamera", 0),
    intKey<&CI::ipcammodel>("ipcammodel", 0),
    textKey<&CI::accessVname>("accessVname", "", 128),
    textKey<&CI::accessAname>("accessAname", "", 128),
    intKey<&CI::accessmode>("accessmode", 0),
    intKey<&CI::rtspport>("rtspport", 554),
    intKey<&CI::pan_reverse>("pan_reverse", 0),
    intKey<&CI::tilt_reverse>("tilt_reverse", 0),
    intKey<&CI::vidsize>("vidsize", 1, NotIn22),
    intKey<&CI::vidfrnum>("vidfrnum", 24, NotIn22),

    intKey<&CE::enc_method>("enc_method", 1),
    intKey<&CE::aud_method>("aud_method", 4),
    intKey<&CE::bitrate>("bitrate", 768),
    intKey<&CE::audbitrate>("audbitrate", 32, NotIn22),
    intKey<&CE::recfile>("recfile", 0),
    intKey<&CE::haveaudio>("haveaudio", 1),
    intKey<&CE::osddate>("osddate", 1),
    intKey<&CE::osdtime>("osdtime", 1),
    intKey<&CE::hardosd>("hardosd", 0),
    intKey<&CE::softosd>("softosd", 1),
    intKey<&CE::nSnapQulity>("nSnapQulity", 8),
    intKey<&CE::videocolor>("videocolor", 0, NotIn22),
    intKey<&CE::switchrecgap>("switchrecgap", 3),
    intKey<&CE::nAutoPTZCycles>("nAutoPTZCycles", 0),
    intKey<&CE::nAutoPTZGap>("nAutoPTZGap", 10),
    intKey<&CE::nAutoPTZStart>("nAutoPTZStart", 0),
    textKey<&CE::nAutoPTZList>("nAutoPTZList", "", 100),

    textKey<&CS::sch_onoff>("sch_onoff", SwitchDefault, 510),
    textKey<&CS::schweekday>("schweekday", WeekDefault, 510),
    intKey<&CS::motsmart>("motsmart", 30, NotIn22),
    textKey<&CS::mot_onoff>("mot_onoff", SwitchDefault, 510),
    textKey<&CS::motweekday>("motweekday", WeekDefault, 510),
    textKey<&CS::motregion>("motregion", "", 510),
    intKey<&CS::audalarm>("audalarm", 0),
    intKey<&CS::rectime>("rectime", 15, EightBit),
    intKey<&CS::prerectime>("prerectime", 0, EightBit),
    intKey<&CS::showgui>("showgui", 0),
    textKey<&CS::sRunProgPath>("sRunProgPath", "", 240),
    textKey<&CS::snp_onoff>("snp_onoff", SwitchDefault, 510),
    textKey<&CS::snpweekday>("snpweekday", WeekDefault, 510),
    intKey<&CS::snpGap>("snpGap", 10, EightBit),
    intKey<&CS::snpSave>("snpSave", 0),

    intKey<&CN::email_enable>("email_enable", 0),
    intKey<&CN::smtp_port>("smtp_port", 25),
    intKey<&CN::smtp_ssl>("smtp_ssl", 0),
    intKey<&CN::smtp_login>("smtp_login", 1),
    intKey<&CN::email_picnum>("email_picnum", 0),
    intKey<&CN::email_sel>("email_sel", 0),
    textKey<&CN::smtp_server>("smtp_server", "", 64),
    textKey<&CN::smtp_user>("smtp_user", "", 64),
    textKey<&CN::smtp_passwd>("smtp_passwd", "", 64),
    textKey<&CN::email_from>("email_from", "", 64),
    textKey<&CN::email_to>("email_to", "", 64),
    textKey<&CN::email_cc>("email_cc", "", 64),
    textKey<&CN::email_bcc>("email_bcc", "", 64),
    textKey<&CN::email_subject>("email_subject", "", 128),
    textKey<&CN::email_body>("email_body", "", 512),
    intKey<&CN::ftp_enable>("ftp_enable", 0),
    intKey<&CN::ftp_port>("ftp_port", 21),
    intKey<&CN::ftp_sftp>("ftp_sftp", 0),
    intKey<&CN::ftp_login>("ftp_login", 1),
    intKey<&CN::ftp_gap>("ftp_gap", 0),
    intKey<&CN::ftp_proxy>("ftp_proxy", 0),
    intKey<&CN::ftp_proxymode>("ftp_proxymode", 0),
    textKey<&CN::ftp_server>("ftp_server", "", 64),
    textKey<&CN::ftp_user>("ftp_user", "", 64),
    textKey<&CN::ftp_passwd>("ftp_passwd", "", 64),
    textKey<&CN::ftp_dir>("ftp_dir", "", 128),
    textKey<&CN::ftp_proxysrv>("ftp_proxysrv", "", 64),
    textKey<&CN::ftp_name>("ftp_name", "", 32),
    intKey<&CN::ftp_enable2>("ftp_enable2", 0),
    intKey<&CN::ftp_port2>("ftp_port2", 21),
    intKey<&CN::ftp_sftp2>("ftp_sftp2", 0),
    intKey<&CN::ftp_login2>("ftp_login2", 1),
    intKey<&CN::ftp_proxy2>("ftp_proxy2", 0),
    intKey<&CN::ftp_proxymode2>("ftp_proxymode2", 0),
    textKey<&CN::ftp_server2>("ftp_server2", "", 64),
    textKey<&CN::ftp_user2>("ftp_user2", "", 64),
    textKey<&CN::ftp_passwd2>("ftp_passwd2", "", 64),
    textKey<&CN::ftp_dir2>("ftp_dir2", "", 128),
    textKey<&CN::ftp_proxysrv2>("ftp_proxysrv2", "", 64),
    textKey<&CN::ftp_name2>("ftp_name2", "", 32),
};

// One row a line, as in the tables above.
// clang-format off
constexpr KeyRow EmapRows[] = {
    textKey<&EM::picname>("picname", "", 32),
    textKey<&EM::picdir>("picdir", "", 256),
    textKey<&EM::chno>("chno", "", 1020),
    textKey<&EM::devposx>("devposx", "", 1020),
    textKey<&EM::devposy>("devposy", "", 1020),
};
// clang-format on

// Set by the conversion's own version step, so never copied.
constexpr KeyRow VersionRows[] = {
    intKey<&V22ConfigData::minorVersion>("minorVersion", 0, NotCopied),
    intKey<&V22ConfigData::majorVersion>("majorVersion", 0, NotCopied),
};

}  // namespace

// The spans refer to constant tables with static storage, so they stay valid for the whole run and
// can be held freely.
std::span<const KeyRow> settingKeys() { return SettingRows; }
std::span<const KeyRow> channelKeys() { return ChannelRows; }
std::span<const KeyRow> emapKeys() { return EmapRows; }
// Kept apart from the settings because these fields need a V22ConfigData; using the rows on
// another record throws.
std::span<const KeyRow> versionKeys() { return VersionRows; }

namespace {

// The stem and the number in at least two digits, as "%s%02d" writes them,
// into `name` (NUL included, at most `capacity` bytes); how many characters
// it placed. Sections and repeated keys are numbered in two digits after a
// short stem: those are written by hand rather than through printf, which
// cost more than the rest of a value's trip.
std::size_t writeNumbered(std::string_view stem, int number, char* name, std::size_t capacity)
{
    // The 3 stands for two digits and the NUL. "Channel" with number 5 needs 7 + 3 = 10 bytes,
    // becomes "Channel05" and returns 9.
    if (number >= 0 && number < 100 && stem.size() + 3 <= capacity) {
        std::memcpy(name, stem.data(), stem.size());
        name[stem.size()] = static_cast<char>('0' + number / 10);
        name[stem.size() + 1] = static_cast<char>('0' + number % 10);
        name[stem.size() + 2] = '\0';
        return stem.size() + 2;
    }
    // Takes the numbers that do not fit two plain digits and the buffers that are too small. The
    // precision in "%.*s" is needed because a string_view need not end in a NUL.
    const int length = std::snprintf(name, capacity, "%.*s%02d", static_cast<int>(stem.size()), stem.data(), number);
    // A negative length reports a formatting error. The zero capacity must be caught here, since
    // capacity - 1 below would wrap to a huge value.
    if (length < 0 || capacity == 0) return 0;
    // snprintf returns the length it wanted, not what it placed. "Channel" with 12 in 8 bytes
    // wants 9 characters but places 7, and 7 is returned.
    return std::min(static_cast<std::size_t>(length), capacity - 1);
}

std::string numbered(std::string_view stem, int number)
{
    char name[40];  // room for both stems and any int, so nothing is cut
    return std::string(name, writeNumbered(stem, number, name, sizeof name));
}

}  // namespace

// Names the section of one element: channel element 0 is "Channel01" and element 63 is
// "Channel64". For settings the element is ignored, as there is a single such section.
std::string sectionName(SectionKind kind, int element)
{
    switch (kind) {
    case SectionKind::Setting:
        return "setting";
    case SectionKind::Channel:
        return numbered("Channel", element + 1);
    case SectionKind::Emap:
        return numbered("Emap", element + 1);
    }
    // Reached only when `kind` holds a value that is none of the enumerators.
    throw std::invalid_argument("unknown section kind");
}

// Appends the number whatever the row's repeat count, so a key that is not repeated must be used
// by its bare name instead, as copyTransferredFields does. For RecPath, index 0 gives "RecPath01"
// and index 11 gives "RecPath12".
std::size_t expandKeyName(const KeyRow& row, int index, char* name, std::size_t capacity)
{
    return writeNumbered(row.keyName(), index + 1, name, capacity);
}

void storeInt(const KeyRow& row, ConfigData& record, int element, int index, int value)
{
    // Calling through the null pointer of a text row would be undefined, so the mismatch is
    // reported as an exception naming the key.
    if (row.storeNumber == nullptr) throw std::invalid_argument(std::string(row.key) + " is a text key");
    row.storeNumber(row, record, element, index, value);
}

// Stores a text cut to the row's size, which can be tighter than the field. dyndnsUser has size 31
// in a field of 68, so a text of 40 characters keeps its first 30 and the NUL goes to position 30.
void storeText(const KeyRow& row, ConfigData& record, int element, int index, std::string_view text)
{
    if (row.textField == nullptr) throw std::invalid_argument(std::string(row.key) + " is an integer key");
    const std::span<char> field = row.textField(record, element, index);
    // Every row's size is at most its field's width (checked when the table is built).
    const std::size_t length = std::min(text.size(), row.size - 1);
    std::copy_n(text.data(), length, field.data());  // an empty view may hold no pointer at all
    field[length] = '\0';
}

// Copies field by field, and a damaged text does not stop the rest. The caller must have set
// out.nChConfigNum beforehand, because that key is marked NotCopied: on a fresh record it is 0 and
// no channel would be copied.
void copyTransferredFields(const ConfigData& in, ConfigData& out, const CopyFailureHandler& onFailure)
{
    // Key names are made only for a failure: the copy itself needs none.
    const auto copySection = [&](SectionKind kind, std::span<const KeyRow> rows, int element) {
        for (const KeyRow& row : rows) {
            // A skipped row leaves in `out` whatever it already holds.
            if (!row.copied()) continue;
            for (int index = 0; index < row.repeat; ++index) {
                // The copy stands first in the condition, so it is made even when no handler was
                // given; only the report depends on the handler.
                if (row.copy(in, out, element, index) || !onFailure) continue;
                char name[64];
                // Only a repeated key needs its number to tell which entry failed; otherwise the
                // row's own key is passed on.
                if (row.repeat > 1) expandKeyName(row, index, name, sizeof name);
                // Section numbers are passed counting from 1, with 0 standing for the setting
                // section. `name` is a local buffer, gone once this round of the loop ends.
                onFailure(kind, kind == SectionKind::Setting ? 0 : element + 1, row.repeat > 1 ? name : row.key);
            }
        }
    };

    copySection(SectionKind::Setting, settingKeys(), 0);
    // The count comes from `out`, not from `in`. Its 8-bit field can hold up to 255, so it is
    // bounded to keep the element inside the arrays: 200 is treated as 64.
    const int channels = std::min<int>(out.nChConfigNum, MaxChannels);
    for (int channel = 0; channel < channels; ++channel) {
        copySection(SectionKind::Channel, channelKeys(), channel);
    }
    // E-maps have no count of their own here, so all 16 are copied, empty ones included.
    for (int emap = 0; emap < MaxEmaps; ++emap) copySection(SectionKind::Emap, emapKeys(), emap);
}

}  // namespace gembroke
