#include "documents/xml_text.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace kop {
namespace {

// Expat joins a namespace and a local name with this byte, which no XML name
// can hold.
constexpr char kNamespaceSeparator = '\x01';

enum class Role : std::uint8_t {
  kOther,
  kText,           // its character data is text
  kParagraph,      // a line break after it
  kTextParagraph,  // both: the character data anywhere inside is text
  kRun,            // the parent that tabs and breaks need in word processing
  kTab,
  kBreak,
  kSpace,  // one or more spaces (text:s with its count)
  kSkip,   // nothing inside is text
};

Role RoleOf(XmlVocabulary vocabulary, std::string_view name) {
  switch (vocabulary) {
    case XmlVocabulary::kWordprocessing:
      if (name == "t") return Role::kText;
      if (name == "p") return Role::kParagraph;
      if (name == "r") return Role::kRun;
      if (name == "tab") return Role::kTab;
      if (name == "br" || name == "cr") return Role::kBreak;
      return Role::kOther;
    case XmlVocabulary::kSpreadsheet:
      if (name == "t") return Role::kText;
      if (name == "si" || name == "is") return Role::kParagraph;
      if (name == "rPh") return Role::kSkip;
      return Role::kOther;
    case XmlVocabulary::kPresentation:
      if (name == "t") return Role::kText;
      if (name == "p") return Role::kParagraph;
      if (name == "br") return Role::kBreak;
      return Role::kOther;
    case XmlVocabulary::kOpenDocument:
      if (name == "p" || name == "h") return Role::kTextParagraph;
      if (name == "s") return Role::kSpace;
      if (name == "tab") return Role::kTab;
      if (name == "line-break") return Role::kBreak;
      if (name == "annotation" || name == "tracked-changes") return Role::kSkip;
      return Role::kOther;
  }
  return Role::kOther;
}

std::string_view LocalName(const XML_Char* name) {
  std::string_view whole(name);
  const std::size_t separator = whole.rfind(kNamespaceSeparator);
  return separator == std::string_view::npos ? whole : whole.substr(separator + 1);
}

// The count of text:s, at least 1; capped so that a claim costs nothing.
int SpaceCount(const XML_Char** attributes) {
  for (int i = 0; attributes[i] != nullptr; i += 2) {
    if (LocalName(attributes[i]) == "c") {
      const long count = std::strtol(attributes[i + 1], nullptr, 10);
      return count < 1 ? 1 : count > 64 ? 64 : static_cast<int>(count);
    }
  }
  return 1;
}

}  // namespace

struct XmlTextReader::State {
  XmlVocabulary vocabulary;
  TextSink& sink;
  XML_Parser parser = nullptr;
  std::vector<Role> roles;  // of the open elements
  int textDepth = 0;        // open elements whose character data is text
  int skipDepth = 0;        // open elements that hide their content
  bool stopped = false;
  bool malformed = false;
  bool done = false;
  // Bytes given to the parser, and where the last event it reported ended:
  // what lies between is held by the parser and scanned again from its
  // start at every call that adds to it.
  std::uint64_t parsedBytes = 0;
  std::uint64_t eventEnd = 0;
  std::string held;  // bytes fed but not yet given to the parser

  State(XmlVocabulary v, TextSink& s) : vocabulary(v), sink(s) {}

  void End(bool byStop) {
    if (done) return;
    done = true;
    (byStop ? stopped : malformed) = true;
    XML_StopParser(parser, XML_FALSE);
  }

  void Put(std::string_view text) {
    if (!sink.Take(text)) End(true);
  }

  // Tabs, breaks and spaces count inside text only; in word processing a
  // tab element outside a run is a tab stop, not a tab.
  bool MarksCount() const {
    if (skipDepth > 0) return false;
    if (vocabulary == XmlVocabulary::kWordprocessing) {
      return !roles.empty() && roles.back() == Role::kRun;
    }
    if (vocabulary == XmlVocabulary::kOpenDocument) return textDepth > 0;
    return true;
  }

  // Called first in every handler; a token (`isToken`: not character
  // data) longer than the bound ends the part.
  void NoteEvent(bool isToken) {
    const XML_Index start = XML_GetCurrentByteIndex(parser);
    const int count = XML_GetCurrentByteCount(parser);
    if (start < 0 || count < 0) return;
    eventEnd = static_cast<std::uint64_t>(start) + static_cast<std::uint64_t>(count);
    if (isToken && static_cast<std::uint64_t>(count) > kMaxXmlTokenBytes) End(false);
  }

  std::uint64_t PendingBytes() const { return parsedBytes - std::min(parsedBytes, eventEnd); }

  void Parse(const char* data, std::size_t sizeBytes, bool last) {
    while (!done) {
      const std::size_t piece = sizeBytes < INT_MAX ? sizeBytes : INT_MAX;
      const bool lastPiece = last && piece == sizeBytes;
      parsedBytes += piece;
      if (XML_Parse(parser, data, static_cast<int>(piece), lastPiece) == XML_STATUS_ERROR) {
        End(false);  // keeps `stopped` when the sink asked for the stop
      } else if (PendingBytes() > kMaxXmlTokenBytes) {
        End(false);  // a token still open, already past the bound
      }
      data += piece;
      sizeBytes -= piece;
      if (sizeBytes == 0) break;
    }
  }

  static void OnDefault(void* data, const XML_Char*, int) { static_cast<State*>(data)->NoteEvent(true); }

  static void OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* state = static_cast<State*>(data);
    state->NoteEvent(true);
    if (state->done) return;
    if (state->roles.size() >= static_cast<std::size_t>(kMaxXmlDepth)) {
      state->End(false);
      return;
    }
    const Role role = RoleOf(state->vocabulary, LocalName(name));
    switch (role) {
      case Role::kTab:
        if (state->MarksCount()) state->Put("\t");
        break;
      case Role::kBreak:
        if (state->MarksCount()) state->Put("\n");
        break;
      case Role::kSpace:
        if (state->MarksCount()) {
          static const std::string_view spaces(
              "                                                                ");
          state->Put(spaces.substr(0, static_cast<std::size_t>(SpaceCount(attributes))));
        }
        break;
      default:
        break;
    }
    if (role == Role::kText || role == Role::kTextParagraph) ++state->textDepth;
    if (role == Role::kSkip) ++state->skipDepth;
    state->roles.push_back(role);
  }

  static void OnEnd(void* data, const XML_Char*) {
    auto* state = static_cast<State*>(data);
    state->NoteEvent(true);
    if (state->done || state->roles.empty()) return;
    const Role role = state->roles.back();
    state->roles.pop_back();
    if (role == Role::kText || role == Role::kTextParagraph) --state->textDepth;
    if (role == Role::kSkip) --state->skipDepth;
    if ((role == Role::kParagraph || role == Role::kTextParagraph) && state->skipDepth == 0) {
      state->Put("\n");
    }
  }

  static void OnCharacters(void* data, const XML_Char* text, int length) {
    auto* state = static_cast<State*>(data);
    state->NoteEvent(false);
    if (state->done || state->textDepth == 0 || state->skipDepth > 0) return;
    state->Put(std::string_view(text, static_cast<std::size_t>(length)));
  }

  static void OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<State*>(data)->End(false);
  }
};

XmlTextReader::XmlTextReader(XmlVocabulary vocabulary, TextSink& sink)
    : state_(std::make_unique<State>(vocabulary, sink)) {
  XML_Parser parser = XML_ParserCreateNS(nullptr, kNamespaceSeparator);
  state_->parser = parser;
  if (parser == nullptr) {
    state_->done = state_->malformed = true;
    return;
  }
  XML_SetUserData(parser, state_.get());
  XML_SetElementHandler(parser, State::OnStart, State::OnEnd);
  XML_SetCharacterDataHandler(parser, State::OnCharacters);
  XML_SetStartDoctypeDeclHandler(parser, State::OnDoctype);
  // Comments, processing instructions and the XML declaration count as
  // events too; expansion stays as it is without this handler.
  XML_SetDefaultHandlerExpand(parser, State::OnDefault);
}

XmlTextReader::~XmlTextReader() {
  if (state_->parser != nullptr) XML_ParserFree(state_->parser);
}

bool XmlTextReader::Feed(const char* data, std::size_t sizeBytes, bool last) {
  State& state = *state_;
  if (state.done) return false;
  // The parser scans the token it holds again at every call: while that is
  // longer than what comes in, the pieces are gathered first, so that the
  // calls double in size and a long token costs linear time.
  if (!last && state.held.size() + sizeBytes < state.PendingBytes()) {
    state.held.append(data, sizeBytes);
    return true;
  }
  if (state.held.empty()) {
    state.Parse(data, sizeBytes, last);
  } else {
    state.held.append(data, sizeBytes);
    std::string gathered;
    gathered.swap(state.held);
    state.Parse(gathered.data(), gathered.size(), last);
  }
  return !state.done;
}

ReadOutcome XmlTextReader::Outcome() const {
  if (state_->stopped) return ReadOutcome::kStopped;
  if (state_->malformed) return ReadOutcome::kUnreadable;
  return ReadOutcome::kRead;
}

}  // namespace kop
