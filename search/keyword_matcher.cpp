#include "search/keyword_matcher.h"

#include <memory>

#include "platform/file_system.h"

namespace {

std::string FoldLetters(const std::string& bytes) {
  std::string folded = bytes;
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  }
  return folded;
}

bool IsAscii(const std::string& text) {
  for (unsigned char byte : text) {
    if (byte >= 0x80) return false;
  }
  return true;
}

kop::CodePage OtherEightBitCodePage(kop::CodePage codePage) {
  return codePage == kop::CodePage::Utf8 ? kop::CodePage::Gbk936 : kop::CodePage::Utf8;
}

// A file whose reads fail once a cancel flag turns true.
class CancellableFile : public kop::ReadableFile {
 public:
  CancellableFile(kop::ReadableFile& file, const std::atomic<bool>& cancel) : file_(file), cancel_(cancel) {}
  std::uint64_t SizeBytes() const override { return file_.SizeBytes(); }
  std::int64_t Read(char* buffer, std::size_t count) override {
    if (cancel_.load(std::memory_order_relaxed)) return -1;
    return file_.Read(buffer, count);
  }

 private:
  kop::ReadableFile& file_;
  const std::atomic<bool>& cancel_;
};

}  // namespace

KeywordMatcher::KeywordMatcher(kop::CodePage codePage, KeywordForms forms)
    : codePage_(codePage), forms_(forms) {}

void KeywordMatcher::Prepare(const std::string& keyword) {
  upperKeyword_ = kop::UpperCaseText(keyword, codePage_);
  otherForm_.clear();
  // An ASCII keyword has the same bytes in both 8-bit encodings.
  if (forms_ == KeywordForms::AllThree && !IsAscii(keyword)) {
    otherForm_ =
        kop::ConvertText(keyword, codePage_, OtherEightBitCodePage(codePage_)).value_or(std::string());
  }
  foldedOtherForm_ = FoldLetters(otherForm_);
  scanner_.SetForms(keyword, kop::ToUtf16LeBytes(keyword, codePage_), otherForm_);
}

bool KeywordMatcher::NameHolds(const std::string& name) const {
  const std::string upperName = kop::UpperCaseText(name, codePage_);
  for (std::size_t at = upperName.find(upperKeyword_); at != std::string::npos;
       at = upperName.find(upperKeyword_, at + 1)) {
    // An occurrence that begins on the second byte of a double-byte character
    // is no match: count the run of lead bytes just before it.
    std::size_t leadRun = 0;
    while (leadRun < at &&
           kop::IsLeadByte(static_cast<unsigned char>(upperName[at - leadRun - 1]), codePage_)) {
      ++leadRun;
    }
    if (leadRun % 2 == 0) return true;
  }
  // A name written in the other encoding (a legacy archive unpacked here) is
  // compared as content is: byte for byte, only a-z folded.
  return !foldedOtherForm_.empty() && FoldLetters(name).find(foldedOtherForm_) != std::string::npos;
}

KeywordResult KeywordMatcher::FileHolds(const std::string& path, const std::atomic<bool>* cancel) {
  // Linux names cannot hold "/", so the name is what follows the last one
  // whatever the code page.
  if (NameHolds(path.substr(path.rfind('/') + 1))) return KeywordResult::Held;
  const std::unique_ptr<kop::ReadableFile> file = kop::CurrentFileSystem().OpenRegularFile(path);
  if (!file) return KeywordResult::CannotOpen;
  if (cancel == nullptr) return scanner_.ScanFile(*file);
  CancellableFile cancellable(*file, *cancel);
  return scanner_.ScanFile(cancellable);
}
