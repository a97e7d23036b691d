/*
 * Sets up unusual machine states for tests, by system calls or by shell commands whose exit status
 * decides success. The mount, lock and mask classes undo their change in the destructor. As root,
 * runs as nobody use a program copy in a scratch folder built on first use; without root the
 * program is started as it is. The Windows half reports that such runs and mounts are impossible,
 * or throws through posixOnly.
 */
#include "support/MachineConditions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace gembroke::test {

namespace fs = std::filesystem;

// A version, then tag, permissions and id of each entry, little-endian.
std::string nobodyMayReadAndWrite()
{
    std::string bytes;
    // Lowest byte first whatever the machine's byte order: put(65534, 4) appends FE FF 00 00.
    auto put = [&bytes](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    put(2, 4);
    const std::uint32_t none = 0xFFFFFFFF;
    // The entries stand in ascending tag order, and those that name no particular user carry the
    // id none. With the version this makes 4 + 5 * 8 = 44 bytes.
    const std::uint32_t entries[][3] = {
        {0x01, 6, none}, {0x02, 6, Nobody}, {0x04, 0, none}, {0x10, 6, none}, {0x20, 0, none}};
    for (const auto& entry : entries) {
        put(entry[0], 2);
        put(entry[1], 2);
        put(entry[2], 4);
    }
    return bytes;
}

#ifndef _WIN32
namespace {

constexpr const char* AsNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups --";

bool succeeds(const std::string& command)
{
    // std::system gives -1 when no child could be made and a wait status otherwise; a shell killed
    // by a signal also counts as failure.
    const int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What the user nobody needs to run the program when the build lies where
// only root may go (below /root, say): a copy of the program in a folder of
// the temporary folder that everyone may enter, and a private folder of
// nobody's own for its locks. Made once, removed when the tests end.
class NobodysScratch {
public:
    NobodysScratch() : dir_("gembroke-nobody-")
    {
        fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
        fs::copy_file(GEMBROKE_PROGRAM, program(), fs::copy_options::overwrite_existing);
        fs::permissions(program(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
        // This folder lies inside the readable one but is open to its owner alone, so nobody can
        // use it only after it has changed hands.
        fs::create_directory(runtime());
        fs::permissions(runtime(), fs::perms::owner_all);
        giveToNobody(runtime());
    }

    fs::path program() const { return dir_ / "GembrokeConfig"; }
    fs::path runtime() const { return dir_ / "runtime"; }

private:
    TempDir dir_;
};

const NobodysScratch& nobodysScratch()
{
    // Built at the first call and shared by later ones, so tests that never need it copy nothing.
    static const NobodysScratch scratch;
    return scratch;
}

std::string asNobody() { return "XDG_RUNTIME_DIR=\"" + nobodysScratch().runtime().string() + "\" " + AsNobody; }

}  // namespace

bool runningAsRoot() { return ::geteuid() == 0; }

bool unprivilegedRunsPossible(std::string& whyNot)
{
    if (!runningAsRoot()) return true;
    const std::string program = nobodysScratch().program().string();
    // Tries the real path as nobody, so a missing setpriv and a folder that nobody may not enter
    // both end in whyNot.
    if (succeeds(std::string(AsNobody) + " test -x \"" + program + "\" 2>/dev/null")) return true;
    whyNot = "running as root, and setpriv cannot start the program as the user nobody from " + program;
    return false;
}

ProgramRun runAsNobody(const std::vector<std::string>& args)
{
    if (!runningAsRoot()) return runProgram(args);
    return runProgramAt(nobodysScratch().program().string(), args, asNobody());
}

ProgramRun runUnderMemoryLimit(const std::string& kilobytes, const std::vector<std::string>& args)
{
    // The semicolon makes ulimit a command of its own in the shell that then starts the program,
    // so the test process keeps its own limit.
    return runProgram(args, "ulimit -v " + kilobytes + ";");
}

TmpfsMount::TmpfsMount(const fs::path& folder, const std::string& size) : folder_(folder)
{
    mounted_ = succeeds("mount -t tmpfs -o size=" + size + ",mode=0755 tmpfs \"" + folder.string() + "\" 2>/dev/null");
}

TmpfsMount::~TmpfsMount()
{
    // After a refused mount there is nothing to undo, and umount could hit a mount made by someone
    // else.
    if (mounted_) succeeds("umount \"" + folder_.string() + "\"");
}

BindMount::BindMount(const fs::path& from, const fs::path& onto) : onto_(onto)
{
    mounted_ = succeeds("mount --bind \"" + from.string() + "\" \"" + onto.string() + "\" 2>/dev/null");
}

BindMount::~BindMount()
{
    if (mounted_) succeeds("umount \"" + onto_.string() + "\"");
}

// O_NONBLOCK keeps the open from waiting on a named pipe, and O_CLOEXEC keeps programs started
// later from inheriting the descriptor, which would hold the lock past this object.
HeldFlock::HeldFlock(const fs::path& file) : fd_(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
{
    if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) throw std::runtime_error("cannot lock " + file.string());
}

HeldFlock::~HeldFlock()
{
    if (fd_ >= 0) ::close(fd_);
}

// umask returns the old mask while setting the new one, so one call does both. The mask belongs to
// the whole process, and children started meanwhile inherit it.
ScopedUmask::ScopedUmask(unsigned mask) : previous_(::umask(static_cast<mode_t>(mask))) {}

ScopedUmask::~ScopedUmask() { ::umask(static_cast<mode_t>(previous_)); }

void makeNamedPipe(const fs::path& path)
{
    if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("cannot make the pipe " + path.string());
}

void giveToNobody(const fs::path& path)
{
    if (::lchown(path.c_str(), Nobody, NoGroup) != 0) throw std::runtime_error("cannot chown " + path.string());
}

std::string attribute(const fs::path& path, const char* name)
{
    std::string value(4096, '\0');
    const ssize_t length = ::lgetxattr(path.c_str(), name, value.data(), value.size());
    return length < 0 ? std::string("<none>") : value.substr(0, static_cast<std::size_t>(length));
}

void setAttribute(const fs::path& path, const char* name, const std::string& value)
{
    if (::lsetxattr(path.c_str(), name, value.data(), value.size(), 0) != 0) {
        throw std::runtime_error(std::string("cannot set the attribute ") + name + " of " + path.string());
    }
}

void expectOwner(const fs::path& path, unsigned user, unsigned group)
{
    struct stat status {};
    // ASSERT_EQ leaves just this function, so the caller goes on after a failed lstat.
    ASSERT_EQ(::lstat(path.c_str(), &status), 0) << path;
    EXPECT_EQ(status.st_uid, user) << path;
    EXPECT_EQ(status.st_gid, group) << path;
}
#else
namespace {
// As it never returns, functions with a result can end in a call to it without a return statement.
[[noreturn]] void posixOnly(const std::string& what)
{
    throw std::logic_error(what + ": a case for the POSIX platform layer");
}
}  // namespace

bool runningAsRoot() { return false; }

bool unprivilegedRunsPossible(std::string& whyNot)
{
    whyNot = "no other user to run as on Windows";
    return false;
}

ProgramRun runAsNobody(const std::vector<std::string>&) { posixOnly("running as nobody"); }

ProgramRun runUnderMemoryLimit(const std::string&, const std::vector<std::string>&) { posixOnly("a memory limit"); }

// mounted_ stays false, so a test sees the same answer as after a refused mount.
TmpfsMount::TmpfsMount(const fs::path& folder, const std::string&) : folder_(folder) {}

TmpfsMount::~TmpfsMount() = default;

BindMount::BindMount(const fs::path&, const fs::path& onto) : onto_(onto) {}

BindMount::~BindMount() = default;

HeldFlock::HeldFlock(const fs::path& file) { posixOnly("an flock() on " + file.string()); }

HeldFlock::~HeldFlock() = default;

ScopedUmask::ScopedUmask(unsigned mask) : previous_(mask) {}

ScopedUmask::~ScopedUmask() = default;

void makeNamedPipe(const fs::path& path) { posixOnly("a named pipe at " + path.string()); }

void giveToNobody(const fs::path& path) { posixOnly("giving " + path.string() + " to nobody"); }

std::string attribute(const fs::path&, const char*) { return "<none>"; }

void setAttribute(const fs::path& path, const char* name, const std::string&)
{
    posixOnly(std::string("the attribute ") + name + " of " + path.string());
}

void expectOwner(const fs::path& path, unsigned, unsigned)
{
    ADD_FAILURE() << "no owner to check on Windows: " << path;
}
#endif

}  // namespace gembroke::test
