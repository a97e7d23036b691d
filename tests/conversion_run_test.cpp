// The conversion run: path resolution, backup naming and the fixed order of
// load, convert, back up and save, observed through a converter whose parts
// only record what happens to them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "conversion/ConverterWrapper.h"
#include "conversion/From20To22Converter.h"
#include "platform/Platform.h"

namespace gembroke {
namespace {

using Log = std::vector<std::string>;

class RecordingReader : public ConfigReader {
public:
    RecordingReader(Log& log, int result) : log_(log), result_(result) {}
    int read(ConfigData*) override
    {
        log_.push_back("read");
        return result_;
    }

private:
    Log& log_;
    int result_;
};

class RecordingWriter : public ConfigWriter {
public:
    RecordingWriter(Log& log, int result) : log_(log), result_(result) {}
    int write(ConfigData*) override
    {
        log_.push_back("write");
        return result_;
    }

private:
    Log& log_;
    int result_;
};

// Reports version 2.1 as input so that backup names are easy to read.
class RecordingConverter : public Converter {
public:
    explicit RecordingConverter(Log& log, int readResult = 1) : log_(log), readResult_(readResult) {}

    std::unique_ptr<ConfigReader> createReader() override
    {
        log_.push_back("createReader");
        return std::make_unique<RecordingReader>(log_, readResult_);
    }
    std::unique_ptr<ConfigWriter> createWriter() override
    {
        log_.push_back("createWriter");
        auto writer = std::make_unique<RecordingWriter>(log_, 1);
        // A writer with a path copies its file to the backup name; a name
        // that cannot be created shows in the output as the refused copy.
        writer->setFilePath(writerPath);
        return writer;
    }
    std::unique_ptr<ConfigData> createInputData() override
    {
        log_.push_back("createInputData");
        return std::make_unique<V21ConfigData>();
    }
    std::unique_ptr<ConfigData> createOutputData() override
    {
        log_.push_back("createOutputData");
        return std::make_unique<V22ConfigData>();
    }
    int convert(const ConfigData&, ConfigData&) override
    {
        log_.push_back("convert");
        return 1;
    }
    std::uint8_t inputMinorVersion() const override { return minor; }
    std::uint8_t inputMajorVersion() const override { return 2; }
    std::uint8_t outputMinorVersion() const override { return 2; }
    std::uint8_t outputMajorVersion() const override { return 2; }

    std::string writerPath;
    std::uint8_t minor = 1;

private:
    Log& log_;
    int readResult_;
};

const std::string sep(1, platform::pathSeparator());

TEST(ResolveConfigPath, AppendsTheDefaultFileNameToAnythingNotEndingInDotIni)
{
    struct Case {
        const char* option;
        std::string expected;
    };
    const Case cases[] = {
        {"C:\\data", "C:\\data" + sep + "Gembroke.ini"},
        {"C:\\data\\Gembroke.ini", "C:\\data\\Gembroke.ini"},
        {"C:\\data\\Gembroke.INI", "C:\\data\\Gembroke.INI" + sep + "Gembroke.ini"},
        {"C:\\data\\", "C:\\data\\" + sep + "Gembroke.ini"},
        {"C:\\", "C:\\"},
        {"abc", "abc"},
        {"/opt", "/opt" + sep + "Gembroke.ini"},  // four characters are enough for a folder
        {".ini", ".ini"},
        {"/srv/gembroke", "/srv/gembroke" + sep + "Gembroke.ini"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        Log log;
        RecordingConverter converter(log);
        converter.setPath(Converter::PathKind::Output, "stale");
        resolveConfigPath(c.option, converter, Converter::PathKind::Output);
        EXPECT_EQ(converter.outputPath(), c.expected);
        EXPECT_EQ(converter.inputPath(), "");
        resolveConfigPath(c.option, converter, Converter::PathKind::Input);
        EXPECT_EQ(converter.inputPath(), c.expected);
    }
}

// The conversion comes after the backup: a first run's recording folder is
// made only for a run whose target can be replaced.
TEST(ConverterRun, LoadsBacksUpConvertsAndSavesInThatOrder)
{
    Log log;
    RecordingConverter converter(log);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(converter.run());
    testing::internal::GetCapturedStdout();
    const Log expected = {"createInputData",  "createReader", "read", "createWriter",
                          "createOutputData", "convert",      "write"};
    EXPECT_EQ(log, expected);
    EXPECT_NE(converter.inputData(), nullptr);
    EXPECT_NE(converter.outputData(), nullptr);
}

TEST(ConverterRun, AFailedLoadStopsBeforeAnythingIsWritten)
{
    Log log;
    RecordingConverter converter(log, 0);
    EXPECT_FALSE(converter.run());
    const Log expected = {"createInputData", "createReader", "read"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(converter.outputData(), nullptr);
}

// The backup name is only visible in what the writer prints; a writer file
// that exists makes the copy happen, into a folder that does not exist so
// that nothing is created and the name is shown in the refusal. A target
// that cannot be backed up is not written.
TEST(MakeBackup, InsertsTheInputVersionBeforeTheLastDot)
{
    struct Case {
        std::string outputPath;
        std::uint8_t minor;
        std::string backupName;  // empty: no backup step output at all
    };
    const Case cases[] = {
        {"/no/such/D/a.b/Gembroke.ini", 1, "/no/such/D/a.b/Gembroke_2_1.ini"},
        {"/no/such/Gembroke.ini", 0, "/no/such/Gembroke_2_0.ini"},
        {"/no/such/Gembroke.ini", 2, "/no/such/Gembroke_2_2.ini"},
        // No dot: the suffix goes first (a folder that does not exist, so
        // nothing is created in the working folder).
        {"/no/such/abc", 0, "_2_0/no/such/abc"},
        {"./abc", 1, "_2_1./abc"},  // position 0 is never the dot
        {"", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outputPath);
        Log log;
        RecordingConverter converter(log);
        converter.minor = c.minor;
        converter.writerPath = GEMBROKE_PROGRAM;  // any file that exists
        converter.setPath(Converter::PathKind::Output, c.outputPath);
        testing::internal::CaptureStdout();
        EXPECT_EQ(converter.run(), c.backupName.empty());
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(std::count(log.begin(), log.end(), "write"), c.backupName.empty() ? 1 : 0);
        if (c.backupName.empty()) {
            EXPECT_EQ(printed.find("ackup"), std::string::npos) << printed;
        } else {
            EXPECT_NE(printed.find("ERROR: Could not create backup file! (src=\"" GEMBROKE_PROGRAM "\" tar=\"" +
                                   c.backupName + "\")\n"),
                      std::string::npos)
                << printed;
        }
    }
}

TEST(ConverterVariants, ReportTheirVersionsAndMakeTheirParts)
{
    From20To22Converter from20;
    From21To22Converter from21;
    DefaultConverter fallback;
    struct Case {
        Converter* converter;
        int inMinor;
    };
    for (const Case& c : {Case{&from20, 0}, Case{&from21, 1}, Case{&fallback, 2}}) {
        SCOPED_TRACE(c.inMinor);
        EXPECT_EQ(c.converter->inputMajorVersion(), 2);
        EXPECT_EQ(c.converter->inputMinorVersion(), c.inMinor);
        EXPECT_EQ(c.converter->outputMajorVersion(), 2);
        EXPECT_EQ(c.converter->outputMinorVersion(), 2);
        EXPECT_NE(dynamic_cast<V22ConfigData*>(c.converter->createOutputData().get()), nullptr);
    }
    EXPECT_NE(dynamic_cast<V20ConfigData*>(from20.createInputData().get()), nullptr);
    EXPECT_NE(dynamic_cast<V21ConfigData*>(from21.createInputData().get()), nullptr);
    EXPECT_NE(dynamic_cast<V22ConfigData*>(fallback.createInputData().get()), nullptr);

    // Where each one reads and writes.
    for (Converter* converter :
         {static_cast<Converter*>(&from20), static_cast<Converter*>(&from21), static_cast<Converter*>(&fallback)}) {
        converter->setPath(Converter::PathKind::Input, "in.ini");
        converter->setPath(Converter::PathKind::Output, "out.ini");
    }
    EXPECT_EQ(from20.createReader()->filePath(), "");  // 2.0 lives in the registry mirror
    EXPECT_EQ(from20.createWriter()->filePath(), "out.ini");
    EXPECT_EQ(from21.createReader()->filePath(), "in.ini");
    EXPECT_EQ(from21.createWriter()->filePath(), "out.ini");
    EXPECT_EQ(fallback.createReader()->filePath(), "in.ini");
    EXPECT_EQ(fallback.createWriter()->filePath(), "in.ini");  // rewritten in place
}

}  // namespace
}  // namespace gembroke
