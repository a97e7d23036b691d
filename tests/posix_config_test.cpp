// What a failed save leaves behind with our POSIX back end: the values reach
// the file only on the flush that follows a complete write, so a refused
// value leaves the target byte for byte as it was. (WritePrivateProfileStringA
// puts every value into the file at once; config_test.cpp checks what both
// back ends share.)
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "config/ConfigData.h"
#include "config/V22ConfigWriter.h"
#include "platform/Platform.h"
#include "support/TestSupport.h"

namespace gembroke {
namespace {

namespace fs = std::filesystem;

// Stores through the real store until call `refuseAt`, then refuses.
class RefusingWriter : public V22ConfigWriter {
public:
    explicit RefusingWriter(int refuseAt) : refuseAt_(refuseAt) {}
    bool writeString(const char* section, const char* key, const char* value) override
    {
        if (++calls_ >= refuseAt_) return false;
        return V22ConfigWriter::writeString(section, key, value);
    }

private:
    int refuseAt_;
    int calls_ = 0;
};

TEST(PosixConfigFile, RefusedValueFailsTheSaveAndKeepsTheTarget)
{
    test::TempDir dir;
    const std::string before = "; kept\r\n[setting]\r\nnXWidthWnd=800\r\n";
    const fs::path target = dir / "Gembroke.ini";
    test::writeFile(target, before);
    auto record = std::make_unique<V22ConfigData>();
    record->nChConfigNum = 1;

    RefusingWriter writer(30);
    writer.setFilePath(target.string());
    testing::internal::CaptureStdout();
    const bool saved = writer.save(record.get());
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR: Couldn't write configuration file '" + target.string() + "'!\n");
    EXPECT_FALSE(saved);
    EXPECT_EQ(test::readFile(target), before);

    // The store still holds the 29 values it took; put them where they belong
    // so that no later save in this process trips over them.
    platform::profileFlush();
}

}  // namespace
}  // namespace gembroke
