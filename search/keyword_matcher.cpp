#include "search/keyword_matcher.h"

#include <memory>

#include "platform/file_system.h"

namespace {

bool IsAsciiLetter(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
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

// A file whose reads fail once a cancel flag turns true or the caller no
// longer wants them (either may be absent).
class CancellableFile : public kop::ReadableFile {
 public:
  CancellableFile(kop::ReadableFile& file, const std::atomic<bool>* cancel,
                  const std::function<bool()>* keepGoing)
      : file_(file), cancel_(cancel), keepGoing_(keepGoing) {}
  std::uint64_t SizeBytes() const override { return file_.SizeBytes(); }
  std::int64_t Read(char* buffer, std::size_t count) override {
    if (cancel_ != nullptr && cancel_->load(std::memory_order_relaxed)) return -1;
    if (keepGoing_ != nullptr && !(*keepGoing_)()) return -1;
    return file_.Read(buffer, count);
  }
  kop::DataRun SkipToData() override { return file_.SkipToData(); }
  std::int64_t ReadAt(std::uint64_t offset, char* buffer, std::size_t count) override {
    return file_.ReadAt(offset, buffer, count);
  }

 private:
  kop::ReadableFile& file_;
  const std::atomic<bool>* cancel_;
  const std::function<bool()>* keepGoing_;
};

}  // namespace

ScanForm EightBitScanForm(const std::string& text, kop::CodePage codePage) {
  ScanForm form{text, std::vector<bool>(text.size(), false)};
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // A second byte may look like a letter (GBK 0x81 0x41 and 0x81 0x61 are
    // two characters): it is part of its character, never a letter.
    if (kop::IsLeadByte(byte, codePage)) {
      ++i;
      continue;
    }
    form.folds[i] = IsAsciiLetter(byte);
  }
  return form;
}

ScanForm WideScanForm(const std::string& utf16LeBytes) {
  ScanForm form{utf16LeBytes, std::vector<bool>(utf16LeBytes.size(), false)};
  for (std::size_t i = 0; i + 1 < utf16LeBytes.size(); i += 2) {
    form.folds[i] = utf16LeBytes[i + 1] == '\0' && IsAsciiLetter(static_cast<unsigned char>(utf16LeBytes[i]));
  }
  return form;
}

KeywordMatcher::KeywordMatcher(kop::CodePage codePage, KeywordForms forms)
    : codePage_(codePage), forms_(forms) {}

void KeywordMatcher::Prepare(const std::string& keyword) {
  keyword_ = keyword;
  upperKeyword_ = kop::UpperCaseText(keyword, codePage_);
  otherForm_.clear();
  // An ASCII keyword has the same bytes in both 8-bit encodings.
  if (forms_ == KeywordForms::AllThree && !IsAscii(keyword)) {
    otherForm_ =
        kop::ConvertText(keyword, codePage_, OtherEightBitCodePage(codePage_)).value_or(std::string());
  }
  const ScanForm otherForm = EightBitScanForm(otherForm_, OtherEightBitCodePage(codePage_));
  scanner_.SetForms(EightBitScanForm(keyword, codePage_),
                    WideScanForm(kop::ToUtf16LeBytes(keyword, codePage_)), otherForm);
  otherFormScanner_.SetForms(otherForm, ScanForm());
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
  // compared as content is: byte for byte, only the keyword's letters folded.
  return otherFormScanner_.BytesHold(name.data(), name.size());
}

KeywordResult KeywordMatcher::FileHolds(const std::string& path, const std::atomic<bool>* cancel) {
  // Linux names cannot hold "/", so the name is what follows the last one
  // whatever the code page.
  if (NameHolds(path.substr(path.rfind('/') + 1))) return KeywordResult::Held;
  // A file that would not be read is not opened either.
  if (keepGoing_ && !keepGoing_()) return KeywordResult::CannotRead;
  const std::unique_ptr<kop::ReadableFile> file = kop::CurrentFileSystem().OpenRegularFile(path);
  if (!file) return KeywordResult::CannotOpen;
  if (cancel == nullptr && !keepGoing_) return scanner_.ScanFile(*file);
  CancellableFile cancellable(*file, cancel, keepGoing_ ? &keepGoing_ : nullptr);
  return scanner_.ScanFile(cancellable);
}
