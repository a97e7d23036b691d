#include "platform/win32/Win32LinkRule.h"

#include <windows.h>

#include "platform/win32/LongPath.h"
#include "platform/win32/Win32Error.h"

namespace gembroke::platform::win32 {

namespace {

constexpr DWORD AnyoneMayShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// GetFinalPathNameByHandleW's "\\?\C:\..." and "\\?\UNC\server\..." in the
// forms the rest of the program prints; empty when the system will not say.
std::string finalPathOf(HANDLE file)
{
    const DWORD needed = GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED);
    if (needed == 0) return {};
    std::wstring wide(needed, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(file, wide.data(), needed, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= needed) return {};
    wide.resize(length);
    const std::string path = narrowed(wide);
    if (path.starts_with("\\\\?\\UNC\\")) return "\\" + path.substr(7);
    if (path.starts_with("\\\\?\\") && path.size() > 6 && path[5] == ':') return path.substr(4);
    return path;
}

// What the system says about the name itself and, for a link, about the
// file it leads to. False when nothing of that name can be opened.
bool examine(const std::string& path, LinkFacts& facts, std::string& finalPath)
{
    const FileHandle name(
        orNull(CreateFileW(systemPath(path).c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, AnyoneMayShare, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
    if (name == nullptr) return false;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(name.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
        // No tag to tell a link from, say, a file kept in the cloud: any
        // reparse point counts as a link.
        BY_HANDLE_FILE_INFORMATION information;
        if (!GetFileInformationByHandle(name.get(), &information)) return false;
        tag.FileAttributes = information.dwFileAttributes;
        tag.ReparseTag = IO_REPARSE_TAG_SYMLINK;
    }
    facts.link = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag.ReparseTag);
    if (!facts.link) return true;
    facts.linkOwner = ownerOf(name.get());
    facts.runningUser = runningUser();
    const FileHandle target(
        orNull(CreateFileW(systemPath(path).c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, AnyoneMayShare, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
    if (target != nullptr) {
        facts.finalOwner = ownerOf(target.get());
        finalPath = finalPathOf(target.get());
    }
    return true;
}

}  // namespace

LinkVerdict judgeLink(const LinkFacts& facts)
{
    if (!facts.link) return LinkVerdict::NotALink;
    // An owner the system will not name matches nobody.
    if (facts.linkOwner.empty()) return LinkVerdict::Refuse;
    if (facts.linkOwner == facts.runningUser) return LinkVerdict::Follow;
    if (facts.linkOwner == facts.finalOwner) return LinkVerdict::Follow;
    return LinkVerdict::Refuse;
}

bool followLink(const std::string& path, std::string& followed, std::string& error)
{
    followed = path;
    LinkFacts facts;
    std::string finalPath;
    if (!examine(path, facts, finalPath)) return true;
    switch (judgeLink(facts)) {
    case LinkVerdict::NotALink:
        return true;
    case LinkVerdict::Follow:
        if (finalPath.empty()) {
            error = "'" + path + "' is a symbolic link or junction that leads to no file";
            return false;
        }
        followed = finalPath;
        return true;
    case LinkVerdict::Refuse:
        break;
    }
    error = "'" + path + "' is a symbolic link or junction that belongs to another account (" +
            (facts.linkOwner.empty() ? std::string("unknown") : sidText(facts.linkOwner)) + "); it is not followed";
    return false;
}

}  // namespace gembroke::platform::win32
