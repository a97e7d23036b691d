// Working tables that pass data between conversion steps. They live only for
// the duration of one step (or one convert call) and are large, so callers
// put them on the free store.
#pragma once

#include <cstdint>

#include "config/ConfigData.h"

namespace gembroke {

inline constexpr int MaxUsers = 24;
inline constexpr int MotionAreasPerChannel = 4;

// The application's own user accounts, unpacked from the four list values.
struct UserTable {
    char userNames[MaxUsers][LoginFieldWidth];
    char passwords[MaxUsers][LoginFieldWidth];
    std::uint8_t viewChannels[MaxUsers][MaxChannels];
    std::int32_t rights[MaxUsers];
};

struct MotionArea {
    std::uint8_t enabled;
    std::uint8_t paramA;
    std::uint8_t paramB;
    std::uint8_t level;
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};

struct MotionAreaTable {
    MotionArea area[MaxChannels][MotionAreasPerChannel];
};

// How many numbers each of a channel's schedule texts holds, as the
// application stores them.
inline constexpr int ScheduleSwitches = 8;  // sch_onoff, mot_onoff
inline constexpr int ScheduleTimes = 64;    // schweekday, motweekday
// Per channel, in this order: sch_onoff, schweekday, mot_onoff, motweekday.
inline constexpr int ScheduleBytesPerChannel = 2 * (ScheduleSwitches + ScheduleTimes);

struct ScheduleTable {
    std::uint8_t channel[MaxChannels][ScheduleBytesPerChannel];
};

}  // namespace gembroke
