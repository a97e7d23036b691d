#include "conversion/From20To22Converter.h"

namespace gembroke {

// TODO(issue 5)
void From20To22Converter::decodeUsers(const ConfigData&, UserTable&) {}
void From20To22Converter::encodeUsers(ConfigData&, const UserTable&) {}
void From20To22Converter::applyFirstRunDefaults(const ConfigData&, ConfigData&) {}
void From20To22Converter::encodePasswords(const ConfigData&, ConfigData&) {}

}  // namespace gembroke
