#pragma once
// One reply of the caller's reply file, read once and handed from step to
// step of the import: the reader's header lines, the control message, the
// repeat check, placing it in the host's message file, remembering it.
#include <cstddef>
#include <string>

namespace volmar {

struct Session;

namespace reply {

// Reply header fields: 0-based offset and width within the header block.
constexpr size_t STATUS_AT = 0, NUMBER_AT = 1, NUMBER_WIDTH = 7, DATE_AT = 8, DATE_WIDTH = 8, TIME_AT = 16,
                 TIME_WIDTH = 5, TO_AT = 21, TO_WIDTH = 22, FROM_AT = 46, FROM_WIDTH = 25, SUBJECT_AT = 71,
                 SUBJECT_WIDTH = 25, PASSWORD_AT = 96, PASSWORD_WIDTH = 12, REFNUM_AT = 108, REFNUM_WIDTH = 8,
                 BLOCKS_AT = 116, BLOCKS_WIDTH = 6, ACTIVE_AT = 122, CONF_AT = 123;
// The whole To field of a reply header; the host keeps the first TO_WIDTH.
constexpr size_t TO_FIELD_WIDTH = 25;

struct Reply {
  long block = 0;      // the header's block in the reply file
  std::string header;  // the header block, with what the reader's header lines said put in
  // The header's fields, as the host enters them (the session's REP* fields
  // show them): `to` holds the host's 22 characters of `wholeTo`, and a
  // blank or NUL-filled password is already the host's "no password".
  std::string status, number, date, time, to, wholeTo, from, subject, password, refNumber, blocks, active;
  // The reader's long From line ("" when it wrote none): the sender a
  // network account's reply is entered under, where the header cut it.
  std::string longFrom;
  int conference = 0;  // from the number field, else the conference bytes
  // The text blocks as they are entered (the reader's header lines taken
  // out); the repeat check compares this text.
  std::string text;
  bool readerHeaderLines = false;  // the text began with the reader's header lines
};

// The reply whose header is `header`, block `at` of the reply file; its
// text is not read yet.
Reply fromHeader(long at, const std::string& header);

}  // namespace reply

// The header block in REPLYBUF taken apart into a reply (block `at`); the
// session's REP* fields show it.
reply::Reply EXTRACTTHEHEADER(Session& s, long at);

// The reply's text blocks from the reply file, `count` blocks with the header.
void takeReplyText(Session& s, reply::Reply& r, long count);

// REPLYBUF and the REP* fields as the reply stands now.
void showReply(Session& s, const reply::Reply& r);

}  // namespace volmar
