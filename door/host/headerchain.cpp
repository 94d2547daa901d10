#include "door/host/headerchain.h"

#include <algorithm>

#include "common/errors.h"
#include "common/text.h"
#include "door/core/doorlog.h"
#include "door/core/paths.h"

namespace volmar {

namespace {

constexpr char TEXT_LINE_END = static_cast<char>(0xE3);

// Header fields, 0-based: number 1-4, record count 116-119.
constexpr size_t NUMBER_AT = 1, NUMBER_WIDTH = 4;
constexpr size_t COUNT_AT = 116, COUNT_WIDTH = 4;

std::string readRecord(Session& s, int record) {
  ++s.msgRecordsRead;
  return s.msgFile.read(record);
}

long storedNumber(const std::string& header) { return textInt(header.substr(NUMBER_AT, NUMBER_WIDTH)); }
long recordCount(const std::string& header) { return textInt(header.substr(COUNT_AT, COUNT_WIDTH)); }

// The bytes that make a header the one it is: number, sender, addressee,
// time, date, subject and record count. The status, the password field, the
// active flag, the level and the read stamp are changed in place by the
// host and by the door, and say nothing about where messages lie.
bool sameMessage(const std::string& a, const std::string& b) {
  return a.size() >= 128 && b.size() >= 128 && a.compare(1, 99, b, 1, 99) == 0 &&
         a.compare(COUNT_AT, COUNT_WIDTH, b, COUNT_AT, COUNT_WIDTH) == 0;
}

// The four digits a header keeps of a message number.
long fourDigits(long number) { return textInt(std::to_string(number).substr(0, NUMBER_WIDTH)); }

// A decimal field as the host writes it: digits, after blanks and before
// blanks; -1 when the field holds anything else.
long hostDecimal(const std::string& text) {
  size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return -1;
  const size_t digits = i;
  long v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) v = v * 10 + (text[i] - '0');
  if (i == digits || text.find_first_not_of(' ', i) != std::string::npos) return -1;
  return v;
}

// The copy still fits the open file when the file has not shrunk below
// what the copy knew, and its first and last remembered headers read as
// they did.
bool stillFits(Session& s, const RememberedChain& kept) {
  if (kept.messageFile != s.msgFile.path() || kept.nodeRecords != s.NODERECS || s.RECCOUNT < kept.fileRecords)
    return false;
  if (kept.messages.empty() || kept.messages.front().record != s.NODERECS + 2) return false;
  if (kept.messages.back().record + recordCount(kept.lastHeader) - 1 > s.RECCOUNT) return false;
  if (!sameMessage(readRecord(s, kept.messages.front().record), kept.firstHeader)) return false;
  return kept.messages.size() == 1 || sameMessage(readRecord(s, kept.messages.back().record), kept.lastHeader);
}

// Counted on from the first header, a file that begins past 9,999 has its
// first numbers read short (10,500 as 1,050, then 10,501 as 10,500); counted
// back from the checkpoint's highest number, when the chain's last message
// is the checkpoint's last, they come out right. Each message takes the
// higher of the two: a number read too high brings a message once more, one
// read too low would pass it over for good. Says whether a number changed.
bool countBackFromHighest(Session& s, HeaderChain& chain, const std::string& lastHeader) {
  if (chain.messages.empty() || s.HIGHMSG <= 9999) return false;
  const MessageAt& last = chain.messages.back();
  if (last.record + recordCount(lastHeader) != s.NEXTREC || storedNumber(lastHeader) != fourDigits(s.HIGHMSG))
    return false;
  bool changed = false;
  long next = static_cast<long>(s.HIGHMSG) + 1;
  for (size_t i = chain.messages.size(); i-- > 0;) {
    MessageAt& m = chain.messages[i];
    const long back = numberBefore(next, fourDigits(m.number));
    if (back > m.number) {
      m.number = static_cast<int32_t>(back);
      changed = true;
    }
    next = m.number;
  }
  return changed;
}

void remember(Session& s, const HeaderChain& chain, const std::string& firstHeader, const std::string& lastHeader) {
  RememberedChain c;
  c.messageFile = s.msgFile.path();
  c.nodeRecords = s.NODERECS;
  c.fileRecords = s.RECCOUNT;
  c.firstHeader = firstHeader;
  c.lastHeader = lastHeader;
  c.messages = chain.messages;
  try {
    writeRememberedChain(rememberedChainPath(s, s.MSGFILE), c);
  } catch (const DoorError& e) {
    if (s.headerCopyTroubleLogged) return;
    s.headerCopyTroubleLogged = true;
    appendLog(s, "---Header index for " + s.CONFNAME + " not kept (" + e.what() +
                     "): every scan walks the message file's headers");
  }
}

}  // namespace

size_t HeaderChain::firstAbove(long target) const {
  for (size_t i = 0; i < messages.size(); ++i)
    if (messages[i].number > target) return i;
  return messages.size();
}

long numberAfter(long previous, long stored, long highest) {
  if (stored > previous) return stored;
  if (stored >= 1000 && stored <= 9999) {
    // The numbers whose first four digits are `stored`, ten times as many
    // at each added digit; the first of them above `previous`.
    for (long scale = 10; stored * scale <= highest; scale *= 10) {
      const long low = stored * scale, high = low + scale - 1;
      if (high > previous) {
        const long n = std::max(low, previous + 1);
        return n <= highest ? n : stored;
      }
    }
  }
  return stored;
}

long numberBefore(long next, long stored) {
  long best = stored < next ? stored : -1;
  if (stored >= 1000 && stored <= 9999)
    for (long scale = 10; stored * scale < next; scale *= 10) best = std::min(stored * scale + scale - 1, next - 1);
  return best >= 0 ? best : stored;
}

bool readsAsHeader(const std::string& record) {
  if (record.size() < 128 || record.find(TEXT_LINE_END) != std::string::npos) return false;
  return hostDecimal(record.substr(NUMBER_AT, NUMBER_WIDTH)) >= 0 &&
         hostDecimal(record.substr(COUNT_AT, COUNT_WIDTH)) >= 1;
}

std::string rememberedChainPath(const Session& s, const std::string& messageFile) {
  const std::string name = rememberedChainName(hostPath(s, messageFile));
  if (!s.settings.headerIndexFolder.empty()) {
    std::string folder = s.settings.headerIndexFolder;
    if (folder.back() != '/') folder += '/';
    return folder + name;
  }
  return besideProfileFile(s, name);
}

HeaderChain messageChain(Session& s) {
  HeaderChain chain;
  // A conference without messages has no header to read.
  if (s.HIGHMSG == 0) return chain;

  std::optional<RememberedChain> kept;
  try {
    kept = readRememberedChain(rememberedChainPath(s, s.MSGFILE));
  } catch (const DoorError&) {
    // No folder for the copy: the chain is walked from the first header.
  }
  std::string firstHeader, lastHeader;
  if (kept && stillFits(s, *kept)) {
    chain.messages = std::move(kept->messages);
    firstHeader = kept->firstHeader;
    lastHeader = kept->lastHeader;
    // Another node may have remembered messages that this checkpoint,
    // read before, does not show yet: they are not this scan's.
    if (chain.messages.back().number > s.HIGHMSG) {
      auto top = std::find_if(chain.messages.begin(), chain.messages.end(),
                              [&](const MessageAt& m) { return m.number == s.HIGHMSG; });
      if (top != chain.messages.end()) {
        chain.messages.erase(top + 1, chain.messages.end());
        chain.walkedFrom = chain.messages.size();
        return chain;
      }
      chain.messages.clear();
    }
  }
  chain.walkedFrom = chain.messages.size();

  int record = s.NODERECS + 2;
  long previous = 0;
  if (!chain.messages.empty()) {
    const MessageAt& last = chain.messages.back();
    if (last.number == s.HIGHMSG) return chain;
    record = last.record + static_cast<int>(recordCount(lastHeader));
    previous = last.number;
  }
  const size_t known = chain.messages.size();
  while (record <= s.RECCOUNT) {
    const std::string header = readRecord(s, record);
    const long records = recordCount(header);
    // A blank, zero or negative count ends the messages; so does one whose
    // message would run past the end of the file (its text is not all
    // there, or the header is damaged).
    if (records <= 0 || record + records - 1 > s.RECCOUNT) break;
    const long number = chain.messages.empty() ? storedNumber(header)
                                               : numberAfter(previous, storedNumber(header), s.HIGHMSG);
    chain.messages.push_back({record, static_cast<int32_t>(number)});
    if (chain.messages.size() == 1) firstHeader = header;
    lastHeader = header;
    if (number == s.HIGHMSG) break;
    previous = number;
    record += static_cast<int>(records);
  }
  const bool renumbered = countBackFromHighest(s, chain, lastHeader);
  if (!chain.messages.empty() && (chain.messages.size() > known || renumbered))
    remember(s, chain, firstHeader, lastHeader);
  return chain;
}

}  // namespace volmar
