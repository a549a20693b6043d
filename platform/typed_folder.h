// A folder path as a person types it, matched to the names the file system
// holds. Old archives leave folder names in GBK; the window shows them
// decoded, and a typed or pasted copy of that text must reach the same
// folder.
#pragma once

#include <optional>
#include <string>

namespace kop {

// The bytes of the path that `typedText` (UTF-8 text) stands for. When
// `typedText` names an entry as it is, it is returned unchanged. Otherwise
// each part between "/" is looked up in the folder reached so far: a part
// that exists as typed is taken as it is, else the entry whose name, decoded
// as UTF-8 or as GBK (code page 936), equals the typed part. Empty parts,
// "." and ".." stay as typed, so a trailing or doubled "/" is kept. A
// relative path is taken against the current folder and stays relative.
// nullopt when some part matches no entry (or its folder cannot be listed).
std::optional<std::string> PathOfTypedText(const std::string& typedText);

}  // namespace kop
