// The floor of the Windows benchmark rows: the cheapest way to put the same
// files on disk with the same durability as a conversion, the Windows
// analogue of `dd conv=fsync`. Each SOURCE is copied to its TARGET (made
// anew) with ReadFile/WriteFile and the target flushed with
// FlushFileBuffers. All pairs go through one process, because the conversion
// it is compared with is one process too and Wine's start-up dwarfs the rest.
//
//   flush_copy SOURCE TARGET [SOURCE TARGET]...
#include <windows.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

Handle open(HANDLE handle) { return Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle); }

bool fail(const char* what, const char* path)
{
    std::fprintf(stderr, "flush_copy: %s '%s' failed (error %lu)\n", what, path, GetLastError());
    return false;
}

bool copyAndFlush(const char* source, const char* target, std::vector<char>& buffer)
{
    const Handle from = open(
        CreateFileA(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!from) return fail("opening", source);
    const Handle to =
        open(CreateFileA(target, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!to) return fail("creating", target);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(from.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            return fail("reading", source);
        }
        if (got == 0) break;
        DWORD written = 0;
        if (!WriteFile(to.get(), buffer.data(), got, &written, nullptr) || written != got) {
            return fail("writing", target);
        }
    }
    if (!FlushFileBuffers(to.get())) return fail("flushing", target);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc % 2 == 0) {
        std::fputs("usage: flush_copy SOURCE TARGET [SOURCE TARGET]...\n", stderr);
        return 2;
    }
    std::vector<char> buffer(1 << 20);
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!copyAndFlush(argv[i], argv[i + 1], buffer)) return 1;
    }
    return 0;
}
