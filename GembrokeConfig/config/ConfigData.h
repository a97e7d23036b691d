// The in-memory image of one stored configuration. Fields are named after
// their keys and keep the order and widths of the stored record, so that a
// value cut or narrowed here is cut or narrowed exactly as the application
// itself would do it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gembroke {

inline constexpr int MaxChannels = 64;
inline constexpr int MaxEmaps = 16;
inline constexpr int MaxRecordPaths = 12;
// A user name or password: 67 characters and the NUL.
inline constexpr std::size_t LoginFieldWidth = 68;

// Separator between the entries of the packed user and password lists.
inline constexpr char ListDelimiterText[] = "~`^@%;_&";

struct ChannelInfo {
    std::uint8_t status{};
    std::uint8_t mode{};
    char chname[32];
    std::uint8_t videoin{};
    char videoname[120];
    std::uint16_t width{};
    std::uint16_t height{};
    std::uint8_t framenum{};
    std::uint8_t videosubin{};
    std::uint8_t audioin{};
    char audioname[120];
    char netipaddr[64];
    std::int32_t netport{};
    std::uint8_t netchno{};
    char username[LoginFieldWidth];
    char passwd[LoginFieldWidth];
    std::uint16_t ipcammodel{};
    char accessVname[128];
    char accessAname[128];
    std::uint8_t accessmode{};
    std::int32_t rtspport{};
    std::uint8_t pan_reverse{};
    std::uint8_t tilt_reverse{};
    std::uint8_t ipcamera{};
    std::uint8_t vidsize{};
    std::uint8_t vidfrnum{};
};

struct ChannelEncoding {
    std::uint8_t enc_method{};
    std::uint8_t aud_method{};
    std::uint16_t bitrate{};
    std::uint16_t audbitrate{};
    std::uint8_t osddate{};
    std::uint8_t osdtime{};
    std::uint8_t hardosd{};
    std::uint8_t softosd{};
    std::uint8_t haveaudio{};
    std::uint8_t recfile{};
    std::int32_t videocolor{};
    std::uint8_t switchrecgap{};
    std::int32_t nAutoPTZCycles{};
    std::uint16_t nAutoPTZGap{};
    char nAutoPTZList[100];
    std::uint8_t nAutoPTZStart{};
    std::uint8_t nSnapQulity{};
};

struct ChannelSchedule {
    char sch_onoff[512];
    char schweekday[512];
    std::uint8_t motsmart{};
    char mot_onoff[512];
    char motweekday[512];
    char motregion[512];
    std::uint16_t rectime{};
    std::uint16_t prerectime{};
    std::uint8_t audalarm{};
    char snp_onoff[512];
    char snpweekday[512];
    std::uint16_t snpGap{};
    std::uint8_t snpSave{};
    char sRunProgPath[240];
    std::uint8_t showgui{};
};

struct ChannelNotification {
    std::uint8_t email_enable{};
    std::uint8_t email_sel{};
    char smtp_server[64];
    std::uint16_t smtp_port{};
    std::uint8_t smtp_ssl{};
    std::uint8_t smtp_login{};
    char smtp_user[LoginFieldWidth];
    char smtp_passwd[LoginFieldWidth];
    char email_from[68];
    char email_to[68];
    char email_cc[68];
    char email_bcc[68];
    char email_subject[256];
    char email_body[512];
    std::uint8_t email_picnum{};
    std::uint8_t ftp_enable{};
    char ftp_server[64];
    std::uint16_t ftp_port{};
    std::uint8_t ftp_sftp{};
    std::uint8_t ftp_login{};
    char ftp_user[LoginFieldWidth];
    char ftp_passwd[LoginFieldWidth];
    char ftp_dir[128];
    std::uint8_t ftp_gap{};
    std::uint8_t ftp_proxy{};
    char ftp_proxysrv[64];
    std::uint8_t ftp_proxymode{};
    char ftp_name[32];
    std::uint8_t ftp_enable2{};
    char ftp_server2[64];
    std::uint16_t ftp_port2{};
    std::uint8_t ftp_sftp2{};
    std::uint8_t ftp_login2{};
    char ftp_user2[LoginFieldWidth];
    char ftp_passwd2[LoginFieldWidth];
    char ftp_dir2[128];
    std::uint8_t ftp_proxy2{};
    char ftp_proxysrv2[64];
    std::uint8_t ftp_proxymode2{};
    char ftp_name2[32];
};

struct EmapInfo {
    char picname[32];
    char picdir[256];
    char chno[1020];
    char devposx[1020];
    char devposy[1020];
};

// Records are large (four 8 KiB user lists, 64 elements per channel array):
// they live on the free store and are copied field by field, never whole.
// A new record holds zero in every integer field (their default member
// initialisers) and an empty text in every text field: the constructor
// writes the NUL of each, found through the key tables, which list every
// field. The bytes after a text's NUL are never read, so the half megabyte
// is not cleared byte by byte, which cost more than reading the record.
class ConfigData {
public:
    ConfigData();
    virtual ~ConfigData() = default;

    ConfigData(const ConfigData&) = delete;
    ConfigData& operator=(const ConfigData&) = delete;

    // The constructor writes into every page of a record, and a reader fills
    // it right after: its half megabyte of fresh pages is asked of the
    // system in one go rather than one fault per page.
    static void* operator new(std::size_t size);
    // Its pair, so that new and delete are seen to match.
    static void operator delete(void* record) noexcept;

    char listDelimiter[32]{};
    std::int32_t nXWidthWnd{};
    std::int32_t nYHeightWnd{};
    std::int32_t bMaximizedWnd{};
    std::uint8_t nChConfigNum{};
    std::uint8_t nLanguageVersion{};
    std::int32_t nFirstRunn{};
    std::int32_t bMuteAudOut{};
    std::uint8_t nCurRecDrive{};
    std::uint8_t bFccyuy2{};
    std::uint8_t nStartMultiShow{};
    std::uint8_t nStartShowMode{};
    std::uint8_t nStartNeedLogin{};
    std::uint16_t nWebServerPort{};
    std::uint16_t nRtspServerPort{};
    std::uint8_t bWebServerLogin{};
    std::uint8_t bRtspServerLogin{};
    std::uint8_t nStartMonitor{};
    std::uint8_t nAutoNextPage{};
    char dyndnsDomain[32];
    char dyndnsUser[LoginFieldWidth];
    char dyndnsPass[LoginFieldWidth];
    std::uint8_t dyndnsType{};
    char LogUser[8200];
    char LogPass[8200];
    char LogViewCh[8200];
    char LogRights[8200];
    char RecPath[MaxRecordPaths][196];
    std::uint8_t bAutoDelRec{};
    std::uint16_t nKeepRecDays{};

    ChannelInfo channelInfo[MaxChannels];
    ChannelEncoding channelEncoding[MaxChannels];
    ChannelSchedule channelSchedule[MaxChannels];
    ChannelNotification channelNotification[MaxChannels];
    EmapInfo emapInfo[MaxEmaps];
};

class V20ConfigData : public ConfigData {};

// Format 2.1 is read with the keys of 2.0; only the text inside "motregion" differs.
class V21ConfigData : public V20ConfigData {};

class V22ConfigData : public V21ConfigData {
public:
    std::uint8_t minorVersion = 0;
    std::uint8_t majorVersion = 0;
};

}  // namespace gembroke
