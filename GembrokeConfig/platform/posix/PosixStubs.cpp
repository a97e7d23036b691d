// TODO(issue 3): the POSIX back end.
#include "platform/Platform.h"

namespace gembroke::platform {

// Empty but complete, so that the closer below can delete it; the open and create calls here
// return null and make none.
class RegistryKey {};
void RegistryKeyCloser::operator()(RegistryKey* key) const noexcept { delete key; }

// The caller's default comes back as unsigned: -1 turns into 4294967295.
std::uint32_t profileReadInt(const char*, const char*, int d, const char*) { return static_cast<std::uint32_t>(d); }
// With c at 0 the buffer is not touched, so b may be null; otherwise it becomes an empty string.
std::size_t profileReadString(const char*, const char*, const char*, char* b, std::size_t c, const char*) { if (c) b[0] = 0; return 0; }
bool profileWriteString(const char*, const char*, const char*, const char*) { return true; }
bool profileFlush() { return true; }
RegistryKeyHandle registryOpenKey(const char*, RegAccess) { return nullptr; }
RegistryKeyHandle registryCreateKey(const char*) { return nullptr; }
// Data and size stay as the caller left them; only the result tells that there is no value.
RegResult registryQueryValue(RegistryKey&, const char*, void*, std::uint32_t*) { return RegResult::FileNotFound; }
RegResult registrySetString(RegistryKey&, const char*, const char*, std::uint32_t) { return RegResult::Failed; }
bool registryFlush() { return true; }
std::string registryProblem() { return {}; }
bool fileOpensForReading(const char*) { return false; }
bool copyFileNoOverwrite(const char*, const char*) { return false; }
bool pathExists(const char*) { return false; }
bool createFolder(const char*) { return false; }
std::string documentsFolder() { return {}; }
char pathSeparator() { return '/'; }

}  // namespace gembroke::platform
