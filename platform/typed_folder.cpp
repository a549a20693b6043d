#include "platform/typed_folder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

#include "platform/code_page.h"

namespace kop {
namespace {

bool EntryExists(const std::string& path) {
  struct stat facts;
  return ::lstat(path.c_str(), &facts) == 0;
}

// True when `name` is valid GBK that decodes to `text` (UTF-8). A name that
// does not decode cleanly never matches: U+FFFD stands for any bytes.
bool GbkNameReads(const std::string& name, const std::string& text) {
  if (IsAscii(name)) return false;
  std::size_t pos = 0;
  while (pos < name.size()) {
    const DecodedCharacter character = DecodeCharacterAt(name, pos, CodePage::Gbk936);
    if (character.character == kNoCharacter) return false;
    pos += character.lengthBytes;
  }
  return ToUtf8(name, CodePage::Gbk936) == text;
}

// The entry of `folder` ("" for the current one) whose name reads as
// `part`; nullopt when none does or the folder cannot be listed.
std::optional<std::string> EntryReadingAs(const std::string& folder, const std::string& part) {
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.empty() ? "." : folder.c_str()), ::closedir);
  if (!listing) return std::nullopt;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (GbkNameReads(name, part)) return name;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> PathOfTypedText(const std::string& typedText) {
  if (typedText.empty() || EntryExists(typedText)) return typedText;
  std::string found;
  std::size_t pos = 0;
  while (pos <= typedText.size()) {
    std::size_t slash = typedText.find('/', pos);
    if (slash == std::string::npos) slash = typedText.size();
    const std::string part = typedText.substr(pos, slash - pos);
    if (!part.empty() && part != "." && part != ".." && !EntryExists(found + part)) {
      const std::optional<std::string> name = EntryReadingAs(found, part);
      if (!name) return std::nullopt;
      found += *name;
    } else {
      found += part;
    }
    if (slash < typedText.size()) found += '/';
    pos = slash + 1;
  }
  return found;
}

}  // namespace kop
