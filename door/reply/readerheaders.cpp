#include "door/reply/readerheaders.h"

#include <utility>

#include "common/text.h"

namespace volmar {

namespace {

// Lines of a reply's text end with this byte.
constexpr char kLineEnd = '\xE3';
constexpr size_t kBlock = 128;
// The characters of To, From and Subject a reply header holds.
constexpr size_t kFieldWidth = 25;

// Blanks and NULs: what pads a header field and the text's last block.
bool isPadding(char c) { return c == ' ' || c == '\0'; }

std::string withoutPaddingAtEnd(std::string t) {
  while (!t.empty() && isPadding(t.back())) t.pop_back();
  return t;
}

bool isBlankLine(const std::string& line) {
  for (char c : line)
    if (c != ' ') return false;
  return true;
}

enum Key { kTo, kFrom, kSubject, kKeys };

// The key of a header line and where its value starts (right after the
// form's one blank, as a reader writes it); kKeys for any other line.
Key keyOf(const std::string& line, size_t& valueAt) {
  static const char* const kForms[kKeys] = {"TO: ", "FROM: ", "SUBJECT: "};
  const std::string start = upperAscii(line.substr(0, 9));
  for (int k = 0; k < kKeys; ++k) {
    const std::string form = kForms[k];
    if (start.compare(0, form.size(), form) == 0) {
      valueAt = form.size();
      return static_cast<Key>(k);
    }
  }
  return kKeys;
}

// Whether the header's field is what a reader puts there when it cuts this
// value: the value is longer than the field and the field holds its first
// kFieldWidth characters. Blanks and NULs at the end of either do not count
// (a cut can end in a blank, and readers pad with either); case does not
// count either, for readers that store names in capitals in the header.
bool isCutOf(const std::string& field, const std::string& value) {
  if (value.size() <= kFieldWidth) return false;
  const std::string f = upperAscii(withoutPaddingAtEnd(field.substr(0, kFieldWidth)));
  return !f.empty() && f == upperAscii(withoutPaddingAtEnd(value.substr(0, kFieldWidth)));
}

}  // namespace

ReplyToEnter withoutReaderHeaderLines(const ReplyHeaderFields& header, const std::string& text) {
  ReplyToEnter out{header.to, header.subject, text, false, ""};
  const std::string* fields[kKeys] = {&header.to, &header.from, &header.subject};
  bool seen[kKeys] = {false, false, false};

  // One line from `at`: its bytes and where the next one starts.
  auto lineAt = [&](size_t at, std::string& line) {
    size_t end = text.find(kLineEnd, at);
    if (end == std::string::npos) {
      // The last line has no end: what follows its words is padding.
      line = withoutPaddingAtEnd(text.substr(at));
      return text.size();
    }
    line = text.substr(at, end - at);
    return end + 1;
  };

  size_t at = 0;
  while (at < text.size()) {
    std::string line;
    size_t next = lineAt(at, line);
    size_t valueAt = 0;
    Key key = keyOf(line, valueAt);
    if (key == kKeys || seen[key]) break;
    std::string value = trimRight(line.substr(valueAt));
    if (!isCutOf(*fields[key], value)) break;
    seen[key] = true;
    if (key == kTo) out.to = value;
    if (key == kSubject) out.subject = value;
    if (key == kFrom) out.from = value;
    out.headerLinesRemoved = true;
    at = next;
  }
  if (!out.headerLinesRemoved) return out;
  if (at < text.size()) {
    std::string line;
    size_t next = lineAt(at, line);
    if (isBlankLine(line)) at = next;
  }
  out.text = withoutPaddingAtEnd(text.substr(at));
  if (!out.text.empty()) out.text.resize((out.text.size() + kBlock - 1) / kBlock * kBlock, ' ');
  return out;
}

void takeReaderHeaderLines(reply::Reply& r) {
  using namespace reply;
  ReplyToEnter e = withoutReaderHeaderLines({r.wholeTo, r.from, r.subject}, r.text);
  r.text = std::move(e.text);
  if (!e.headerLinesRemoved) return;
  r.readerHeaderLines = true;
  r.longFrom = e.from;
  r.to = padRight(e.to, TO_WIDTH);
  r.wholeTo = padRight(e.to, TO_FIELD_WIDTH);
  r.subject = padRight(e.subject, SUBJECT_WIDTH);
  r.blocks = padRight(std::to_string(1 + r.text.size() / kBlock), BLOCKS_WIDTH);
  r.header.replace(TO_AT, TO_FIELD_WIDTH, r.wholeTo);
  r.header.replace(SUBJECT_AT, SUBJECT_WIDTH, r.subject);
  r.header.replace(BLOCKS_AT, BLOCKS_WIDTH, r.blocks);
}

}  // namespace volmar
