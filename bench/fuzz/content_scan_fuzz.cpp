// Fuzz target: the content scan against a plain byte-by-byte reference, for
// random contents, the keyword's three forms and the sizes of the pieces a
// file is read in, under every scan variant this processor can run.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "search/keyword_scanner.h"

namespace {

unsigned char Fold(unsigned char byte) { return byte >= 'a' && byte <= 'z' ? byte - 0x20 : byte; }

// True when `form` lies in the first `sizeBytes` of `content` at some
// offset, only a-z counted equal to A-Z.
bool ReferenceHolds(const std::string& content, std::size_t sizeBytes, const std::string& form) {
  if (form.empty() || form.size() > sizeBytes) return false;
  for (std::size_t at = 0; at + form.size() <= sizeBytes; ++at) {
    std::size_t i = 0;
    while (i < form.size() && Fold(content[at + i]) == Fold(form[i])) ++i;
    if (i == form.size()) return true;
  }
  return false;
}

// A file that gives its content in the piece sizes it was told, and may end
// early as a file that shrinks while it is read.
class PiecewiseFile : public kop::ReadableFile {
 public:
  PiecewiseFile(const std::string& content, std::size_t deliveredBytes, std::vector<std::size_t> pieces)
      : content_(content), delivered_(deliveredBytes), pieces_(std::move(pieces)) {}
  std::uint64_t SizeBytes() const override { return content_.size(); }
  std::int64_t Read(char* buffer, std::size_t count) override {
    std::size_t n = std::min(count, delivered_ - position_);
    if (!pieces_.empty()) n = std::min(n, pieces_[next_++ % pieces_.size()]);
    std::memcpy(buffer, content_.data() + position_, n);
    position_ += n;
    return static_cast<std::int64_t>(n);
  }

 private:
  const std::string& content_;
  std::size_t delivered_;
  std::vector<std::size_t> pieces_;
  std::size_t position_ = 0;
  std::size_t next_ = 0;
};

}  // namespace

// True when the first `sizeBytes` of `content` hold one of `forms`.
bool ReferenceHoldsAny(const std::string& content, std::size_t sizeBytes,
                       const std::vector<std::string>& forms) {
  for (const std::string& form : forms) {
    if (ReferenceHolds(content, sizeBytes, form)) return true;
  }
  return false;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // The 8-bit form, the UTF-16LE form and the form in the other encoding.
  const std::vector<std::string> forms = {in.ConsumeRandomLengthString(40), in.ConsumeRandomLengthString(80),
                                          in.ConsumeRandomLengthString(40)};
  std::vector<std::size_t> pieces(in.ConsumeIntegralInRange<std::size_t>(0, 6));
  for (std::size_t& piece : pieces) piece = in.ConsumeIntegralInRange<std::size_t>(1, 600);
  const bool shrinks = in.ConsumeBool();
  const std::string content = in.ConsumeRemainingBytesAsString();
  const std::size_t delivered = shrinks ? content.size() / 2 : content.size();

  const bool expectedWhole = ReferenceHoldsAny(content, content.size(), forms);
  const bool expectedDelivered = ReferenceHoldsAny(content, delivered, forms);
  std::size_t shortestForm = 0;
  for (const std::string& form : forms) {
    if (!form.empty() && (shortestForm == 0 || form.size() < shortestForm)) {
      shortestForm = form.size();
    }
  }
  // The bytes in a block of their own size, so that a read past their end
  // is caught.
  const std::unique_ptr<char[]> exact(new char[content.size()]);
  std::memcpy(exact.get(), content.data(), content.size());

  for (ScanVariant variant : {ScanVariant::Avx2, ScanVariant::Sse2, ScanVariant::Plain}) {
    if (!ForceScanVariant(variant)) continue;
    KeywordScanner scanner;
    scanner.SetForms(forms[0], forms[1], forms[2]);
    if (scanner.BytesHold(exact.get(), content.size()) != expectedWhole) std::abort();

    PiecewiseFile file(content, delivered, pieces);
    const KeywordResult result = scanner.ScanFile(file);
    // A file that ends early cannot be read, unless the part it gave holds a
    // form, or no form fits its announced size so that nothing is read.
    KeywordResult expected;
    if (shortestForm == 0 || shortestForm > content.size()) {
      expected = KeywordResult::NotHeld;
    } else if (delivered == content.size()) {
      expected = expectedWhole ? KeywordResult::Held : KeywordResult::NotHeld;
    } else {
      expected = expectedDelivered ? KeywordResult::Held : KeywordResult::CannotRead;
    }
    if (result != expected) std::abort();
  }
  return 0;
}
