// The registry of one end-to-end case, whichever back end runs it. A case
// describes the registry as a mirror file (HKEY_CURRENT_USER.reg) in its
// "before" and "after" folders. On POSIX that file is the registry: it is laid
// out and compared like every other file. On Windows the registry is the real
// one: the case's mirror is imported before the run, exported after it and
// compared value by value, and the keys it touched are removed again.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "support/StoreText.h"
#include "support/TestSupport.h"

namespace gembroke::test {

class CaseRegistry {
public:
    static constexpr const char* MirrorName = "HKEY_CURRENT_USER.reg";

    // `caseDir` holds the case's before/ and after/; `dir` is the work folder
    // the case runs in, with before/ already copied into it. `withWorkFolder`
    // puts the work folder into the texts of the mirror.
    CaseRegistry(const std::filesystem::path& caseDir, const std::filesystem::path& dir,
                 std::string (*withWorkFolder)(std::string_view, const std::filesystem::path&));
    ~CaseRegistry();
    CaseRegistry(const CaseRegistry&) = delete;
    CaseRegistry& operator=(const CaseRegistry&) = delete;

    // Checks the registry against the case's after/ (a no-op where the
    // registry is a file, which the file comparison covers).
    void expectAsAfter() const;

    // The files of after/ that stand for the registry rather than for a file.
    std::set<std::string> notFiles() const;

private:
    ScopedVariable mirror_;
    RegContents after_;
    std::set<std::string> roots_;
};

}  // namespace gembroke::test
