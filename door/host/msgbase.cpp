// The host's message files. Record 1 is the checkpoint: how far the file is
// in use. Its numbers are decimal text, so the host reads them back whatever
// their spacing; the door writes them the way the host does, from the
// field's first position and no further than the number's own text.
#include "common/errors.h"
#include "common/text.h"
#include "door/core/ops.h"
#include "door/core/paths.h"

namespace volmar {

namespace {

// Checkpoint fields: 1-based position and width.
constexpr size_t HIGHMSG_AT = 1, HIGHMSG_WIDTH = 8;
constexpr size_t NEXTREC_AT = 75, NEXTREC_WIDTH = 7;
constexpr size_t NODERECS_AT = 127, NODERECS_WIDTH = 2;

// A decimal field as the host reads it: blanks anywhere are ignored, the
// value is rounded to a whole number.
long decimalField(const std::string& record, size_t position, size_t width) {
  std::string digits;
  for (char c : record.substr(position - 1, width))
    if (c != ' ') digits += c;
  return textInt(digits);
}

// The number's text with its leading blank replaces as many characters as it
// has (never more than the field): a shorter number leaves the end of the
// field as it was.
void putDecimalField(std::string& record, size_t position, size_t width, long value) {
  std::string text = strNumber(value);
  if (text.size() > width) text.resize(width);
  record.replace(position - 1, text.size(), text);
}

}  // namespace

void OPENMSGFILE(Session& s) {
  s.ROUTINE = "OPENMSGFILE";
  CONVERTMAIN(s);
  s.msgFile.close();
  // Message files belong to the host: the door never creates one.
  s.msgFile.open(hostPath(s, s.MSGFILE), 128, /*create=*/false);
  s.RECCOUNT = s.msgFile.recordCount();
}

void CHECKPOINT(Session& s) {
  s.ROUTINE = "CHECKPOINT";
  CONVERTMAIN(s);
  s.MSGBUF = s.msgFile.read(1);
  s.SCANREC = 2;
  s.HIGHMSG = static_cast<int>(decimalField(s.MSGBUF, HIGHMSG_AT, HIGHMSG_WIDTH));
  s.NEXTREC = static_cast<int>(decimalField(s.MSGBUF, NEXTREC_AT, NEXTREC_WIDTH));
  s.NODERECS = static_cast<int16_t>(decimalField(s.MSGBUF, NODERECS_AT, NODERECS_WIDTH));
}

void GETHIGHMSGNUM(Session& s) {
  s.ROUTINE = "GETHIGHMSGNUM";
  OPENMSGFILE(s);
  CHECKPOINT(s);
  s.msgFile.close();
}

void UPDATETHECHECKPOINT(Session& s) {
  s.ROUTINE = "UPDATETHECHECKPOINT";
  CONVERTMAIN(s);
  // Everything but the two numbers is the host's and goes back as read.
  std::string checkpoint = s.msgFile.read(1);
  s.NEXTREC += 1;
  s.HIGHMSG += 1;
  putDecimalField(checkpoint, NEXTREC_AT, NEXTREC_WIDTH, s.NEXTREC);
  putDecimalField(checkpoint, HIGHMSG_AT, HIGHMSG_WIDTH, s.HIGHMSG);
  s.msgFile.write(1, checkpoint);
}

}  // namespace volmar
