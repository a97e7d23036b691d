#include "conversion/From20To22Converter.h"

namespace gembroke {

// TODO(issue 5)
void From20To22Converter::parseSchedules(const ConfigData&, ScheduleTable&) {}
void From20To22Converter::parseMotionRegions(const ConfigData&, MotionAreaTable&) {}
void From20To22Converter::formatMotionRegions(ConfigData&, MotionAreaTable&) {}
void From21To22Converter::parseMotionRegions(const ConfigData&, MotionAreaTable&) {}
void From21To22Converter::formatMotionRegions(ConfigData&, MotionAreaTable&) {}

}  // namespace gembroke
