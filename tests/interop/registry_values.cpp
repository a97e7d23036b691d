// The program at both ends of the cross-build registry test
// (scripts/interop-tests.sh). Built for each back end, it writes the awkward
// values through the platform layer or prints what the platform layer reads
// back, so that the POSIX mirror file and Windows' registry can be compared
// value for value around Wine's regedit.
//
//   gembroke_registry_values set KEY        write every value below HKEY_CURRENT_USER\KEY
//   gembroke_registry_values dump KEY       one line per value, as read back
//   gembroke_registry_values expected       what `dump` prints when every value is intact
//   gembroke_registry_values tree ROOT      (POSIX) every key and value at or below
//                                           HKEY_CURRENT_USER\ROOT of the mirror file
//
// A text is printed without the one NUL that ends it: the program cuts every
// value at its first NUL, and whether the registry stores that NUL depends on
// who wrote the value.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include "text/CaseInsensitive.h"
#include "platform/posix/RegistryHive.h"
#include "platform/posix/TextEncoding.h"
#endif

#include "platform/Platform.h"
#include "support/AwkwardValues.h"

namespace {

using gembroke::platform::RegAccess;
using gembroke::platform::RegResult;
using gembroke::test::AwkwardValue;
using gembroke::test::AwkwardValues;

std::string printable(std::string_view bytes)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && c != '\\') {
            out.push_back(c);
        } else {
            out.append("\\x").append(1, Digits[byte >> 4]).append(1, Digits[byte & 0x0f]);
        }
    }
    return out;
}

std::string withoutFinalNul(std::string text)
{
    if (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

std::string line(std::string_view name, std::string_view text)
{
    return printable(name) + " = " + printable(text) + "\n";
}

int set(const std::string& key)
{
    auto handle = gembroke::platform::registryCreateKey(key.c_str());
    if (!handle) {
        std::fprintf(stderr, "cannot create HKEY_CURRENT_USER\\%s: %s\n", key.c_str(),
                     gembroke::platform::registryProblem().c_str());
        return 1;
    }
    for (const AwkwardValue& value : AwkwardValues) {
        if (gembroke::platform::registrySetString(*handle, value.name.c_str(), value.text.c_str(),
                                                  static_cast<std::uint32_t>(value.text.size())) !=
            RegResult::Success) {
            std::fprintf(stderr, "cannot set %s\n", value.what);
            return 1;
        }
    }
    handle.reset();
    return gembroke::platform::registryFlush().done ? 0 : 1;
}

int dump(const std::string& key)
{
    auto handle = gembroke::platform::registryOpenKey(key.c_str(), RegAccess::Read);
    if (!handle) {
        std::fprintf(stderr, "cannot open HKEY_CURRENT_USER\\%s: %s\n", key.c_str(),
                     gembroke::platform::registryProblem().c_str());
        return 1;
    }
    std::string out;
    for (const AwkwardValue& value : AwkwardValues) {
        std::string data(65536, '\0');
        auto size = static_cast<std::uint32_t>(data.size());
        const RegResult result =
            gembroke::platform::registryQueryValue(*handle, value.name.c_str(), data.data(), &size);
        if (result != RegResult::Success) {
            out += line(value.name, result == RegResult::FileNotFound ? "<missing>" : "<unreadable>");
            continue;
        }
        data.resize(size);
        out += line(value.name, withoutFinalNul(data));
    }
    std::fputs(out.c_str(), stdout);
    return 0;
}

int expected()
{
    std::string out;
    for (const AwkwardValue& value : AwkwardValues) out += line(value.name, value.text);
    std::fputs(out.c_str(), stdout);
    return 0;
}

#ifndef _WIN32
// Reads the mirror file the way the program does and lists the keys and
// values below `root` in a sorted, readable form, so that two mirror files
// (whatever their form and order) can be compared with diff.
int tree(const std::string& root)
{
    using gembroke::platform::posix::RegistryHive;
    namespace posix = gembroke::platform::posix;
    const char* path = std::getenv("GEMBROKE_REGISTRY");
    std::FILE* file = path != nullptr ? std::fopen(path, "rb") : nullptr;
    if (file == nullptr) {
        std::fprintf(stderr, "cannot open the file GEMBROKE_REGISTRY names\n");
        return 1;
    }
    std::string bytes;
    char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, got);
    std::fclose(file);
    RegistryHive::ParseError error;
    const auto hive = RegistryHive::parse(bytes, error);
    if (!hive) {
        std::fprintf(stderr, "line %zu: %s\n", error.line, error.reason.c_str());
        return 1;
    }
    auto ansi = [&hive](const std::string& text) {
        return hive->holdsUnicode() ? posix::utf16ToAnsi(posix::utf8ToUtf16(text).value_or("")) : text;
    };
    const RegistryHive::Key* top = hive->find(hive->holdsUnicode() ? posix::ansiToUtf8(root) : root);
    if (top == nullptr) {
        std::fprintf(stderr, "no key HKEY_CURRENT_USER\\%s\n", root.c_str());
        return 1;
    }
    std::vector<std::string> lines;
    auto walk = [&](auto& self, const RegistryHive::Key& key, const std::string& keyPath) -> void {
        lines.push_back(printable(keyPath) + "\n");
        for (const RegistryHive::Value& value : key.values()) {
            std::string data = value.data;
            if (gembroke::platform::posix::isRegStringType(value.type)) {
                if (hive->holdsUnicode()) data = posix::utf16ToAnsi(data);
                if (value.type != gembroke::platform::posix::RegTypeMultiString) data = withoutFinalNul(data);
            }
            lines.push_back(printable(keyPath) + " | " + printable(ansi(value.name)) + " | type " +
                            std::to_string(value.type) + " | " + printable(data) + "\n");
        }
        for (const auto& child : key.children()) {
            self(self, *child, keyPath + "\\" + ansi(std::string(child->name())));
        }
    };
    walk(walk, *top, root);
    std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return gembroke::asciiLower(x) < gembroke::asciiLower(y);
        });
    });
    for (const std::string& text : lines) std::fputs(text.c_str(), stdout);
    return 0;
}
#endif

}  // namespace

int main(int argc, char** argv)
{
#ifdef _WIN32
    // The same bytes as the POSIX build prints, for diff.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "set" && argc == 3) return set(argv[2]);
    if (command == "dump" && argc == 3) return dump(argv[2]);
    if (command == "expected" && argc == 2) return expected();
#ifndef _WIN32
    if (command == "tree" && argc == 3) return tree(argv[2]);
#endif
    std::fprintf(stderr, "usage: %s set KEY | dump KEY | expected | tree ROOT\n", argc > 0 ? argv[0] : "");
    return 2;
}
