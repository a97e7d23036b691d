// What some robustness cases need of the machine: another user, a small file
// system, a memory limit, files that belong to someone else. All of it is the
// POSIX layer's; on Windows the cases that need it are skipped, and these
// helpers say that they cannot (unprivilegedRunsPossible, TmpfsMount) or
// throw.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace gembroke::test {

// The user and group nobody, to whom root gives files in the cases about
// ownership.
inline constexpr unsigned Nobody = 65534;
inline constexpr unsigned NoGroup = 65534;

bool runningAsRoot();

// Root reads and writes whatever the permissions say, so as root the program
// runs as the user nobody; anyone else is refused by the permissions as is.
bool unprivilegedRunsPossible(std::string& whyNot);

// runProgram as the user nobody, or under a limit of `kilobytes` of address
// space; the captures stay the test's.
ProgramRun runAsNobody(const std::vector<std::string>& args);
ProgramRun runUnderMemoryLimit(const std::string& kilobytes, const std::vector<std::string>& args);

// A tmpfs of `size` mounted on `folder` while it lives.
class TmpfsMount {
public:
    TmpfsMount(const std::filesystem::path& folder, const std::string& size);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool mounted() const { return mounted_; }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
};

// The file-creation mask `mask` while the object lives (no such mask on
// Windows).
class ScopedUmask {
public:
    explicit ScopedUmask(unsigned mask);
    ~ScopedUmask();
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    unsigned previous_ = 0;
};

// A bind mount of `from` on `onto` while it lives (needs root).
class BindMount {
public:
    BindMount(const std::filesystem::path& from, const std::filesystem::path& onto);
    ~BindMount();
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;

    bool mounted() const { return mounted_; }

private:
    std::filesystem::path onto_;
    bool mounted_ = false;
};

// An flock() on the file while the object lives, as any program of any user
// may hold one on a file it can open.
class HeldFlock {
public:
    explicit HeldFlock(const std::filesystem::path& file);
    ~HeldFlock();
    HeldFlock(const HeldFlock&) = delete;
    HeldFlock& operator=(const HeldFlock&) = delete;

private:
    int fd_ = -1;
};

// A named pipe: it opens for reading, but holds no file to read.
void makeNamedPipe(const std::filesystem::path& path);

// Gives the file, folder or link itself (not what a link points to) to nobody.
void giveToNobody(const std::filesystem::path& path);

// An extended attribute of the file or link itself; "<none>" when it has none.
std::string attribute(const std::filesystem::path& path, const char* name);
void setAttribute(const std::filesystem::path& path, const char* name, const std::string& value);

// The attribute system.posix_acl_access as the kernel stores it (what
// "setfacl -m u:nobody:rw" makes of a file of mode 0600).
std::string nobodyMayReadAndWrite();

void expectOwner(const std::filesystem::path& path, unsigned user, unsigned group);

}  // namespace gembroke::test
