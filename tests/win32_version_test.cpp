// What Windows tools read from GembrokeConfig.exe: the version resource
// (installers compare FileVersion before replacing the file) and the
// application manifest.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <type_traits>
#include <string>
#include <vector>

namespace gembroke::test {
namespace {

// Reads the program's embedded resources from its file and compares them with the build's
// constants. The version test loads one copy of the version block, and both the fixed numbers and
// the named strings are found inside that buffer, so it must outlive the pointers into it. A
// failed read yields an empty buffer, which is ruled out before any lookup. The manifest test
// shares none of this: it maps the program as data and searches the manifest's text.
std::vector<char> versionInfo()
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(GEMBROKE_PROGRAM, &ignored);
    if (size == 0) return {};
    std::vector<char> info(size);
    if (!GetFileVersionInfoA(GEMBROKE_PROGRAM, 0, size, info.data())) return {};
    return info;
}

// Looks under one fixed translation block only, so a string stored under another one gives
// "<missing>", which then shows up in the failed comparison.
std::string stringValue(std::vector<char>& info, const char* name)
{
    void* text = nullptr;
    UINT length = 0;
    const std::string path = std::string("\\StringFileInfo\\040904b0\\") + name;
    if (!VerQueryValueA(info.data(), path.c_str(), &text, &length) || text == nullptr) return "<missing>";
    return std::string(static_cast<const char*>(text));
}

TEST(ProgramResources, VersionComesFromTheProject)
{
    std::vector<char> info = versionInfo();
    ASSERT_FALSE(info.empty()) << "no version resource in " << GEMBROKE_PROGRAM;

    void* block = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", &block, &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(block);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each DWORD packs two 16-bit parts: 2.3.1 gives high 0x00020003 and low 0x00010000, so the
    // fourth part must be zero.
    const DWORD high = (GEMBROKE_VERSION_MAJOR << 16) | GEMBROKE_VERSION_MINOR;
    const DWORD low = GEMBROKE_VERSION_PATCH << 16;
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    EXPECT_EQ(stringValue(info, "FileVersion"), GEMBROKE_VERSION);
    EXPECT_EQ(stringValue(info, "ProductVersion"), GEMBROKE_VERSION);
    EXPECT_EQ(stringValue(info, "ProductName"), "GembrokeConfig");
    EXPECT_EQ(stringValue(info, "FileDescription"), GEMBROKE_DESCRIPTION);
    EXPECT_EQ(stringValue(info, "OriginalFilename"), "GembrokeConfig.exe");
}

TEST(ProgramResources, ManifestRunsAsInvokerAndKnowsLongPaths)
{
    struct ModuleCloser {
        void operator()(HMODULE module) const noexcept { FreeLibrary(module); }
    };
    // Mapped as data, the program runs none of its code. The deleter frees the module even when an
    // ASSERT leaves the test early.
    const std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleCloser> program(
        LoadLibraryExA(GEMBROKE_PROGRAM, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    ASSERT_TRUE(program) << GEMBROKE_PROGRAM;
    HRSRC found = FindResourceA(program.get(), MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));  // RT_MANIFEST
    ASSERT_NE(found, nullptr) << "no manifest";
    HGLOBAL loaded = LoadResource(program.get(), found);
    ASSERT_NE(loaded, nullptr);
    // Resource data carries no terminating null, so the length has to come from SizeofResource.
    const std::string manifest(static_cast<const char*>(LockResource(loaded)), SizeofResource(program.get(), found));
    EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\""), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("<ws2:longPathAware>true</ws2:longPathAware>"), std::string::npos);
    EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos) << "Windows 10 and 11";
    EXPECT_NE(manifest.find("version=\"" GEMBROKE_VERSION ".0\""), std::string::npos);
}

}  // namespace
}  // namespace gembroke::test
