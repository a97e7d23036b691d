// Holds a file open as a virus scanner does while it reads one: for reading,
// shared for reading only, so that nobody may write, rename or delete it
// meanwhile. The tests of files in use start it beside the program.
//
//   gembroke_hold_file PATH MILLISECONDS [alone]
//
// Prints "held" once the file is open and lets it go after that many
// milliseconds. With "alone" it shares the file with nobody, as backup
// agents do. Result code 0, or 2 when the file does not open.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && !(argc == 4 && std::strcmp(argv[3], "alone") == 0)) {
        std::fputs("usage: gembroke_hold_file PATH MILLISECONDS [alone]\n", stderr);
        return 2;
    }
    const DWORD share = argc == 4 ? 0 : FILE_SHARE_READ;
    HANDLE opened = CreateFileA(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "gembroke_hold_file: cannot open %s (error %lu)\n", argv[1], GetLastError());
        return 2;
    }
    const std::unique_ptr<void, HandleCloser> file(opened);
    std::puts("held");
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
    return 0;
}
