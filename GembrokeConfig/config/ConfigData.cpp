#include "config/ConfigData.h"

#include <cstring>

namespace gembroke {

// Every field starts zeroed so that a record never carries indeterminate
// bytes into a log line, a test failure or the output file.
ConfigData::ConfigData()
    : listDelimiter{}, nXWidthWnd{}, nYHeightWnd{}, bMaximizedWnd{}, nChConfigNum{},
      nLanguageVersion{}, nFirstRunn{}, bMuteAudOut{}, nCurRecDrive{}, bFccyuy2{},
      nStartMultiShow{}, nStartShowMode{}, nStartNeedLogin{}, nWebServerPort{},
      nRtspServerPort{}, bWebServerLogin{}, bRtspServerLogin{}, nStartMonitor{},
      nAutoNextPage{}, dyndnsDomain{}, dyndnsUser{}, dyndnsPass{}, dyndnsType{}, LogUser{},
      LogPass{}, LogViewCh{}, LogRights{}, RecPath{}, bAutoDelRec{}, nKeepRecDays{},
      channelInfo{}, channelEncoding{}, channelSchedule{}, channelNotification{}, emapInfo{}
{
    static_assert(sizeof(ListDelimiterText) == 9);
    std::memcpy(listDelimiter, ListDelimiterText, sizeof(ListDelimiterText));
}

}  // namespace gembroke
