/*
 * On Windows, swaps a case's contents in and out of the real registry: the constructor works out
 * the keys concerned, clears them and imports the before state, expectAsAfter compares an export
 * of the same keys with the after state, and the destructor clears them again. roots_ ties these
 * steps together. Elsewhere just mirror_ is set and the checks are empty.
 */
#include "support/CaseRegistry.h"

#include <gtest/gtest.h>

namespace gembroke::test {

namespace fs = std::filesystem;

#ifdef _WIN32

namespace {

// The mirror file of a fixture folder as registry contents, with the work
// folder in its texts; empty without one.
RegContents mirrorOf(const fs::path& folder, const fs::path& dir,
                     std::string (*withWorkFolder)(std::string_view, const fs::path&))
{
    if (!fs::exists(folder / CaseRegistry::MirrorName)) return {};
    RegContents contents = readRegFile(readFile(folder / CaseRegistry::MirrorName));
    for (auto& [path, key] : contents) {
        for (auto& [name, value] : key.values) {
            if (value.type == 1 /* REG_SZ */) value.data = withWorkFolder(value.data, dir);
        }
    }
    return contents;
}

}  // namespace

CaseRegistry::CaseRegistry(const fs::path& caseDir, const fs::path& dir,
                           std::string (*withWorkFolder)(std::string_view, const fs::path&))
    : mirror_("GEMBROKE_REGISTRY", (dir / MirrorName).string())
{
    fs::remove(dir / MirrorName);
    const RegContents before = mirrorOf(caseDir / "before", dir, withWorkFolder);
    after_ = mirrorOf(caseDir / "after", dir, withWorkFolder);
    // In the set even when a case has no mirror, so such a case still starts without this tree and
    // fails if the run leaves keys there.
    roots_ = {"SOFTWARE\\NORVAK"};
    for (const RegContents* contents : {&before, static_cast<const RegContents*>(&after_)}) {
        for (const auto& [path, key] : *contents) {
            // Paths without a top key stay out of the set, so no deletion gets an empty root.
            if (const std::string top = regTopKey(path); !top.empty()) roots_.insert(top);
        }
    }
    // Clearing comes before the import; keys left by an interrupted run would otherwise show up in
    // the later export.
    for (const std::string& root : roots_) registryDeleteTree(root);
    registryImport(before);
}

CaseRegistry::~CaseRegistry()
{
    for (const std::string& root : roots_) registryDeleteTree(root);
}

void CaseRegistry::expectAsAfter() const
{
    RegContents actual;
    RegContents expected;
    for (const std::string& root : roots_) {
        actual.merge(registryExport(root));
        expected.merge(regBelow(withParentKeys(after_), root));
    }
    // Such keys lie outside the exported roots, so values expected on them would go unnoticed; the
    // case fails instead.
    for (const auto& [path, key] : after_) {
        if (regTopKey(path).empty()) {
            EXPECT_TRUE(key.values.empty()) << "values of HKEY_CURRENT_USER\\" << key.path << " are not compared";
        }
    }
    EXPECT_EQ(regAsText(actual), regAsText(expected));
}

std::set<std::string> CaseRegistry::notFiles() const { return {MirrorName}; }

#else

CaseRegistry::CaseRegistry(const fs::path&, const fs::path& dir, std::string (*)(std::string_view, const fs::path&))
    : mirror_("GEMBROKE_REGISTRY", (dir / MirrorName).string())
{}

CaseRegistry::~CaseRegistry() = default;

void CaseRegistry::expectAsAfter() const {}

std::set<std::string> CaseRegistry::notFiles() const { return {}; }

#endif

}  // namespace gembroke::test
