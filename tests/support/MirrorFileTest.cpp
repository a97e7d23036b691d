/*
 * Gives each test a mirror path in its own folder and drops the loaded hive whenever a test
 * starts, ends or writes that file.
 */
#include "support/MirrorFileTest.h"

#ifndef _WIN32
namespace gembroke::test {

MirrorFileTest::MirrorFileTest()
    : hivePath_(dir_ / "config" / "gembroke" / "HKEY_CURRENT_USER.reg"),
      variable_("GEMBROKE_REGISTRY", hivePath_.c_str())
{
    ScratchRegistry::startNewProcess();
}

// Members outlive this body, so variable_ is still set here.
MirrorFileTest::~MirrorFileTest() { ScratchRegistry::startNewProcess(); }

void MirrorFileTest::loadMirror(const std::string& text) const
{
    std::filesystem::create_directories(hivePath_.parent_path());
    writeFile(hivePath_, text);
    ScratchRegistry::startNewProcess();
}

}  // namespace gembroke::test
#endif
