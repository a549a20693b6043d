// Fuzz target: the content scan, its verdict and every place it finds with
// the line ends before it, against a plain byte-by-byte reference, for
// random contents, the keyword's three forms with the bytes that fold in
// each, the sizes of the pieces a file is read in and the runs of zeros it
// tells as holes, under every scan variant this processor can run.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/code_page.h"
#include "platform/file_system.h"
#include "search/keyword_matcher.h"
#include "search/keyword_scanner.h"

namespace {

unsigned char Fold(unsigned char byte) { return byte >= 'a' && byte <= 'z' ? byte - 0x20 : byte; }

bool IsLetter(unsigned char byte) { return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'); }

// True when the content byte stands for the form's byte `i`: a letter marked
// to fold in either case, any other byte exactly.
bool ReferenceByteMatches(unsigned char byte, const kop::ScanForm& form, std::size_t i) {
  const auto own = static_cast<unsigned char>(form.bytes[i]);
  const bool folds = i < form.folds.size() && form.folds[i] && IsLetter(own);
  return folds ? Fold(byte) == Fold(own) : byte == own;
}

// True when `form` lies in the first `sizeBytes` of `content` at some offset.
bool ReferenceHolds(const std::string& content, std::size_t sizeBytes, const kop::ScanForm& form) {
  const std::size_t formBytes = form.bytes.size();
  if (formBytes == 0 || formBytes > sizeBytes) return false;
  for (std::size_t at = 0; at + formBytes <= sizeBytes; ++at) {
    std::size_t i = 0;
    while (i < formBytes && ReferenceByteMatches(static_cast<unsigned char>(content[at + i]), form, i)) ++i;
    if (i == formBytes) return true;
  }
  return false;
}

// Which bytes of the three forms fold: every letter (as an all-ASCII
// keyword's forms have it), the bytes the matcher marks under either code
// page, or a pattern from the input, letters and others alike, which the
// scan has to narrow to the letters.
std::vector<kop::ScanForm> WithFolds(const std::vector<std::string>& bytes, FuzzedDataProvider& in) {
  std::vector<kop::ScanForm> forms;
  switch (in.ConsumeIntegral<std::uint8_t>() % 4) {
    case 0:
      for (const std::string& form : bytes) forms.push_back({form, std::vector<bool>(form.size(), true)});
      break;
    case 1:
      forms = {EightBitScanForm(bytes[0], kop::CodePage::Utf8), kop::WideScanForm(bytes[1]),
               EightBitScanForm(bytes[2], kop::CodePage::Gbk936)};
      break;
    case 2:
      forms = {EightBitScanForm(bytes[0], kop::CodePage::Gbk936), kop::WideScanForm(bytes[1]),
               EightBitScanForm(bytes[2], kop::CodePage::Utf8)};
      break;
    default: {
      const auto pattern = in.ConsumeIntegral<std::uint64_t>();
      for (std::size_t k = 0; k < bytes.size(); ++k) {
        kop::ScanForm form{bytes[k], {}};
        for (std::size_t i = 0; i < bytes[k].size(); ++i) {
          form.folds.push_back((pattern >> ((i + 21 * k) % 64)) & 1);
        }
        forms.push_back(std::move(form));
      }
    }
  }
  return forms;
}

// A file that gives its content in the piece sizes it was told, and may end
// early as a file that shrinks while it is read. Runs of at least
// `holeRunBytes` zeros (none when 0) are its holes, skipped when asked; the
// stored bytes after a hole are told, or left unknown as some file systems
// leave them.
class PiecewiseFile : public kop::ReadableFile {
 public:
  PiecewiseFile(const std::string& content, std::size_t deliveredBytes, std::vector<std::size_t> pieces,
                std::size_t holeRunBytes, bool tellsData)
      : content_(content), delivered_(deliveredBytes), pieces_(std::move(pieces)), tellsData_(tellsData) {
    for (std::size_t i = 0; holeRunBytes > 0 && i < content.size();) {
      std::size_t end = i;
      while (end < content.size() && content[end] == '\0') ++end;
      if (end - i >= holeRunBytes) holes_.emplace_back(i, end);
      i = std::max(end, i + 1);
    }
    asksHoles_ = holeRunBytes > 0;
  }
  std::uint64_t SizeBytes() const override { return content_.size(); }
  std::int64_t Read(char* buffer, std::size_t count) override {
    std::size_t n = std::min(count, delivered_ - position_);
    if (!pieces_.empty()) n = std::min(n, pieces_[next_++ % pieces_.size()]);
    std::memcpy(buffer, content_.data() + position_, n);
    position_ += n;
    return static_cast<std::int64_t>(n);
  }
  kop::DataRun SkipToData() override {
    if (!asksHoles_) return {};
    if (position_ >= delivered_) return {0, 0};
    kop::DataRun run;
    for (const auto& [from, to] : holes_) {
      if (from <= position_ && position_ < to) {
        const std::size_t end = std::min(to, delivered_);
        run.holeBytes = end - position_;
        position_ = end;
        break;
      }
    }
    if (position_ == delivered_) {
      run.dataBytes = 0;
    } else if (tellsData_) {
      std::size_t nextHole = delivered_;
      for (const auto& [from, to] : holes_) {
        if (from > position_) {
          nextHole = std::min(from, delivered_);
          break;
        }
      }
      run.dataBytes = nextHole - position_;
    }
    return run;
  }

 private:
  const std::string& content_;
  std::size_t delivered_;
  std::vector<std::size_t> pieces_;
  bool tellsData_;
  bool asksHoles_ = false;
  std::vector<std::pair<std::size_t, std::size_t>> holes_;  // [from, to), in order
  std::size_t position_ = 0;
  std::size_t next_ = 0;
};

}  // namespace

// Every place of the forms in `content` as "OFFSET/FORM/LINE-ENDS": from
// each offset on, the first form that lies there, the next place looked for
// after it; the line ends before it are LF bytes, for the wide form (1) the
// bytes 0A 00 aligned as the place.
std::vector<std::string> ReferencePlaces(const std::string& content,
                                         const std::vector<kop::ScanForm>& forms) {
  std::vector<std::string> places;
  for (std::size_t at = 0; at < content.size();) {
    std::size_t form = 0;
    for (; form < forms.size(); ++form) {
      const std::string& bytes = forms[form].bytes;
      if (bytes.empty() || bytes.size() > content.size() - at) continue;
      std::size_t i = 0;
      while (i < bytes.size() &&
             ReferenceByteMatches(static_cast<unsigned char>(content[at + i]), forms[form], i)) {
        ++i;
      }
      if (i == bytes.size()) break;
    }
    if (form == forms.size()) {
      ++at;
      continue;
    }
    std::size_t lineEnds = 0;
    for (std::size_t q = 0; q < at; ++q) {
      if (content[q] != '\n') continue;
      if (form != 1 || (q % 2 == at % 2 && q + 1 < content.size() && content[q + 1] == '\0')) ++lineEnds;
    }
    places.push_back(std::to_string(at) + "/" + std::to_string(form) + "/" + std::to_string(lineEnds));
    at += forms[form].bytes.size();
  }
  return places;
}

// True when the first `sizeBytes` of `content` hold one of `forms`.
bool ReferenceHoldsAny(const std::string& content, std::size_t sizeBytes,
                       const std::vector<kop::ScanForm>& forms) {
  for (const kop::ScanForm& form : forms) {
    if (ReferenceHolds(content, sizeBytes, form)) return true;
  }
  return false;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // The 8-bit form, the UTF-16LE form and the form in the other encoding.
  const std::vector<std::string> formBytes = {
      in.ConsumeRandomLengthString(40), in.ConsumeRandomLengthString(80), in.ConsumeRandomLengthString(40)};
  // Read from the input's end first: an input ending in a zero byte has
  // every letter fold, and the bytes before that byte give the pieces.
  const std::vector<kop::ScanForm> forms = WithFolds(formBytes, in);
  std::vector<std::size_t> pieces(in.ConsumeIntegralInRange<std::size_t>(0, 6));
  for (std::size_t& piece : pieces) piece = in.ConsumeIntegralInRange<std::size_t>(1, 600);
  const bool shrinks = in.ConsumeBool();
  const auto holeRunBytes = in.ConsumeIntegralInRange<std::size_t>(0, 40);
  const bool tellsData = in.ConsumeBool();
  const std::string content = in.ConsumeRemainingBytesAsString();
  const std::size_t delivered = shrinks ? content.size() / 2 : content.size();

  const bool expectedWhole = ReferenceHoldsAny(content, content.size(), forms);
  const bool expectedDelivered = ReferenceHoldsAny(content, delivered, forms);
  std::size_t shortestForm = 0;
  for (const std::string& form : formBytes) {
    if (!form.empty() && (shortestForm == 0 || form.size() < shortestForm)) {
      shortestForm = form.size();
    }
  }
  // The bytes in a block of their own size, so that a read past their end
  // is caught.
  const std::unique_ptr<char[]> exact(new char[content.size()]);
  std::memcpy(exact.get(), content.data(), content.size());

  for (kop::ScanVariant variant : {kop::ScanVariant::Avx2, kop::ScanVariant::Sse2, kop::ScanVariant::Plain}) {
    if (!ForceScanVariant(variant)) continue;
    kop::KeywordScanner scanner;
    scanner.SetForms(forms[0], forms[1], forms[2]);
    if (scanner.BytesHold(exact.get(), content.size()) != expectedWhole) std::abort();

    PiecewiseFile file(content, delivered, pieces, holeRunBytes, tellsData);
    const kop::KeywordResult result = scanner.ScanFile(file);
    // A file that ends early cannot be read, unless the part it gave holds a
    // form, or no form fits its announced size so that nothing is read.
    kop::KeywordResult expected;
    if (shortestForm == 0 || shortestForm > content.size()) {
      expected = kop::KeywordResult::NotHeld;
    } else if (delivered == content.size()) {
      expected = expectedWhole ? kop::KeywordResult::Held : kop::KeywordResult::NotHeld;
    } else {
      expected = expectedDelivered ? kop::KeywordResult::Held : kop::KeywordResult::CannotRead;
    }
    if (result != expected) std::abort();

    // Every place in order, when the file gives all it announced. A form of
    // zeros alone lies all over a hole, which the scan sees shortened.
    bool zerosAlone = false;
    for (const kop::ScanForm& form : forms) {
      zerosAlone =
          zerosAlone || (!form.bytes.empty() && form.bytes.find_first_not_of('\0') == std::string::npos);
    }
    if (delivered == content.size() && !(zerosAlone && holeRunBytes > 0)) {
      PiecewiseFile again(content, delivered, pieces, holeRunBytes, tellsData);
      kop::FileScan scan(scanner, again, true);
      std::vector<std::string> places;
      kop::ScanHit hit;
      while (scan.Next(&hit) == kop::FileScan::Step::Hit) {
        places.push_back(std::to_string(hit.offset) + "/" + std::to_string(hit.form) + "/" +
                         std::to_string(hit.lineEnds));
      }
      if (places != ReferencePlaces(content, forms)) std::abort();
    }
  }
  return 0;
}
