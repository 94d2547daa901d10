#pragma once
// The header lines an offline reader puts at the top of a reply's text.
//
// A reply header holds 25 characters of To, From and Subject. A reader that
// speaks the extended dialect (the packet's TOREADER.EXT switches it on)
// writes a longer field whole as a line at the top of the text,
// "To: <name>", "From: <name>" or "Subject: <subject>", ends those lines
// with an empty line, and puts the field cut to 25 characters in the
// header. Those lines are the reader's bookkeeping, not the writer's words:
// they are taken out of the text, and their long values go into the fields.
#include <string>

#include "door/reply/reply.h"

namespace volmar {

// To, From and Subject as the reply header holds them (25 characters each,
// padded).
struct ReplyHeaderFields {
  std::string to, from, subject;
};

// What is entered for a reply.
struct ReplyToEnter {
  // The reader's long To and Subject where it wrote them (blanks at the end
  // dropped), else the header's fields as they were. The sender is never
  // taken from the reply: a "From:" line is only removed.
  std::string to, subject;
  // The text blocks to enter: the reply's text unchanged when it starts
  // with no header lines of the reader, else the text after them, padded
  // with blanks to whole 128-byte blocks (empty when nothing is left).
  std::string text;
  bool headerLinesRemoved = false;
  // The reader's long From where it wrote one (blanks at the end dropped),
  // else "". Only a network account's replies are entered under it.
  std::string from;
};

// The reader's header lines are the lines at the very start of the text of
// the forms "To: ", "From: " and "Subject: " (each key once, in any order,
// the key in any case) whose value (what follows the form, blanks at its end
// dropped) is longer than 25 characters and whose first 25 the matching
// header field holds: a reader writes such a line only for a field it had
// to cut. The field is compared with the value's first 25 in any case, blanks
// and NULs at the end of either not counted; an empty field matches no line.
// They end at the first line that is not one; one empty line after them goes
// with them. Every other line is the writer's, a first line "To: All members
// of the club" of a message to "All" as well, and stays byte for byte.
ReplyToEnter withoutReaderHeaderLines(const ReplyHeaderFields& header, const std::string& text);

// The step of the import: the reader's header lines taken out of the
// reply's text; their long To and Subject go into its fields, cut to what
// the host holds, and into its header block too, so a control message is
// read by them as well. A long From is kept beside the header's
// (`longFrom`); the sender stays the caller whatever it says, but for a
// network account.
void takeReaderHeaderLines(reply::Reply& r);

}  // namespace volmar
