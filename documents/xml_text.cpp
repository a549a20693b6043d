#include "documents/xml_text.h"

#include <expat.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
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

  static void OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* state = static_cast<State*>(data);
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
}

XmlTextReader::~XmlTextReader() {
  if (state_->parser != nullptr) XML_ParserFree(state_->parser);
}

bool XmlTextReader::Feed(const char* data, std::size_t sizeBytes, bool last) {
  while (!state_->done) {
    const std::size_t piece = sizeBytes < INT_MAX ? sizeBytes : INT_MAX;
    const bool lastPiece = last && piece == sizeBytes;
    if (XML_Parse(state_->parser, data, static_cast<int>(piece), lastPiece) == XML_STATUS_ERROR) {
      state_->End(false);  // keeps `stopped` when the sink asked for the stop
    }
    data += piece;
    sizeBytes -= piece;
    if (sizeBytes == 0) break;
  }
  return !state_->done;
}

ReadOutcome XmlTextReader::Outcome() const {
  if (state_->stopped) return ReadOutcome::kStopped;
  if (state_->malformed) return ReadOutcome::kUnreadable;
  return ReadOutcome::kRead;
}

}  // namespace kop
