// Paths as the wide file functions take them at any length. The ANSI (...A)
// functions stop at MAX_PATH (260) characters, even with the "\\?\" prefix,
// unless the machine enables long paths; the wide ones take up to 32,767
// characters in the "\\?\" form on every Windows the manifest names. So file
// calls go through the wide functions with the path converted here, and
// messages keep showing the path as the user gave it.
#pragma once

#include <string>

namespace gembroke::platform::win32 {

// `path` (in the ANSI code page, as the ...A functions read it) in the form
// to hand to a wide file function. A short path, whole (below 248
// characters, the limit of CreateDirectory), is handed over as it was
// written, so that the system's own reading of it stays as it was. A longer
// one is made absolute (against the current folder, '/' as '\', "." and ".."
// resolved) and gets the "\\?\" prefix ("\\?\UNC\" for \\server\share\...).
// A path already in that form stays as it is. Where the system cannot make
// a path absolute, it is handed over as it is, for the call's own error to
// say why.
std::wstring systemPath(const std::string& path);

// `path` as a wide text, converted from the ANSI code page.
std::wstring widened(const std::string& path);

// A wide path back in the ANSI code page.
std::string narrowed(const std::wstring& path);

// The absolute form of `path` (GetFullPathNameW); empty when the system
// cannot make one.
std::wstring fullPath(const std::wstring& path);

// The folder `path` names its file in: "." for a bare name; a root keeps
// its separator, as C:\ or a lone \ at the start does.
std::string folderOf(const std::string& path);

}  // namespace gembroke::platform::win32
