#include "documents/document_reader.h"

#include <sys/stat.h>

#include <memory>
#include <new>
#include <string>

#include "documents/pdf_text.h"
#include "documents/text_finder.h"
#include "documents/zip_text.h"
#include "platform/text_regex.h"

namespace kop {
namespace {

// A keyword with the rules it is looked for under.
struct Finder {
  Finder(std::string_view utf8Keyword, TextRules textRules)
      : rules(textRules), text(utf8Keyword, textRules.matchCase) {
    if (rules.regex) {
      std::string error;
      regex = TextRegex::Compile(std::string(utf8Keyword), {rules.matchCase, rules.wholeWord}, &error);
    }
  }
  TextRules rules;
  TextFinder text;
  std::unique_ptr<TextRegex> regex;  // with the regex rule; null when the pattern does not compile
};

void* NewFinder(const char* utf8Keyword, std::size_t lengthBytes, unsigned ruleBits) {
  try {
    return new Finder(std::string_view(utf8Keyword, lengthBytes), TextRules::FromBits(ruleBits));
  } catch (...) {
    return nullptr;
  }
}

// The hits of the finder's keyword in the document, handed to `take`; with
// `firstOnly`, the reading ends at the first.
int ReadHits(Finder& finder, int fd, DocumentFormat format,
             void (*take)(void* context, const DocumentHit* hit), void* context, bool firstOnly) {
  const bool pages = format == DocumentFormat::kPdf;
  std::unique_ptr<TextHitFinder> textHits;
  std::unique_ptr<RegexHitFinder> regexHits;
  if (finder.rules.regex) {
    if (!finder.regex) return 0;
    regexHits = std::make_unique<RegexHitFinder>(*finder.regex, pages, take, context, firstOnly);
  } else {
    textHits =
        std::make_unique<TextHitFinder>(finder.text, pages, take, context, finder.rules.wholeWord, firstOnly);
  }
  const auto given = [&] { return regexHits ? regexHits->HitsGiven() : textHits->HitsGiven(); };
  try {
    const ReadOutcome outcome =
        regexHits ? ReadDocument(fd, format, *regexHits) : ReadDocument(fd, format, *textHits);
    // A document that fails midway still gives the hits before the fault.
    if (outcome != ReadOutcome::kStopped) {
      if (regexHits) {
        regexHits->Finish();
      } else {
        textHits->Finish();
      }
    }
    if (given() > 0) return 1;
    return outcome == ReadOutcome::kUnreadable ? -1 : 0;
  } catch (...) {
    return given() > 0 ? 1 : -1;
  }
}

int DocumentHolds(void* opaque, int fd, int format) {
  auto& finder = *static_cast<Finder*>(opaque);
  // A whole word or a pattern is decided with the text around it: the hit
  // finders know it; a plain keyword needs only its own bytes.
  if (finder.rules.wholeWord || finder.rules.regex) {
    const auto ignore = [](void*, const DocumentHit*) {};
    return ReadHits(finder, fd, static_cast<DocumentFormat>(format), ignore, nullptr, true);
  }
  TextFinder& textFinder = finder.text;
  try {
    textFinder.Restart();
    const ReadOutcome outcome = ReadDocument(fd, static_cast<DocumentFormat>(format), textFinder);
    if (textFinder.Found()) return 1;
    return outcome == ReadOutcome::kUnreadable ? -1 : 0;
  } catch (...) {
    // Out of memory, or a library that throws: the document is passed by.
    return textFinder.Found() ? 1 : -1;
  }
}

void FreeFinder(void* finder) { delete static_cast<Finder*>(finder); }

int DocumentHits(void* finder, int fd, int format, void (*take)(void* context, const DocumentHit* hit),
                 void* context) {
  return ReadHits(*static_cast<Finder*>(finder), fd, static_cast<DocumentFormat>(format), take, context,
                  false);
}

constexpr DocumentReaders kReaders = {NewFinder, DocumentHolds, FreeFinder, DocumentHits};

}  // namespace

ReadOutcome ReadDocument(int fd, DocumentFormat format, TextSink& sink) {
  struct stat facts;
  if (fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) return ReadOutcome::kUnreadable;
  if (format == DocumentFormat::kPdf) return ReadPdfDocument(fd, sink);
  return ReadZipDocument(fd, format, sink);
}

const DocumentReaders* LinkedDocumentReaders() { return &kReaders; }

}  // namespace kop
