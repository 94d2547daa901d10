#pragma once
// Where a conference's messages lie in its message file. Nothing in a
// record tells a header from text for sure: a line longer than a record
// leaves text records without a line end, and a caller's reply can hold
// blocks made to read like headers. Only the chain does: the first header
// follows the node records, and each header's record count leads to the
// next. Every scan takes its headers from this chain.
//
// A header holds four digits of its message number (the first four: 10,000
// to 10,009 all read "1000"); the chain knows the true numbers, since a
// number that reads lower than the one before continues the count, as far
// as the checkpoint's highest number allows.
#include <cstddef>
#include <string>
#include <vector>

#include "door/core/session.h"
#include "door/host/headerindex.h"

namespace volmar {

struct HeaderChain {
  // From the first header to the one numbered HIGHMSG, or to where the
  // chain ends before it (a header without a record count, or one whose
  // message runs past the end of the file).
  std::vector<MessageAt> messages;
  // Where the walk of this call began: 0 when every header was walked, else
  // the index of the first message not taken from the remembered copy.
  size_t walkedFrom = 0;

  // The index of the first message whose number is above `target`;
  // messages.size() when there is none.
  size_t firstAbove(long target) const;
};

// The chain of the conference whose message file is open on msgFile, its
// checkpoint read (HIGHMSG, NODERECS) and RECCOUNT set. The door's copy is
// read and trusted when it still fits the file, the chain is walked on from
// its last message (or from the first header when the copy does not fit),
// and the copy is written again when the walk found more. Records read go
// to msgRecordsRead. A copy that cannot be written is logged once per
// session and the scan goes on without it.
HeaderChain messageChain(Session& s);

// The true number of the header that follows the message numbered
// `previous` and whose number field reads `stored`; the count goes on past
// 9,999 only as far as `highest`.
long numberAfter(long previous, long stored, long highest);
// The true number of the header before the message numbered `next`.
long numberBefore(long next, long stored);

// Whether a record could be taken for a header by its bytes alone: no line
// end, and number and record count fields of decimal digits. Text records
// that read so are harmless to the chain, but a sysop may want to know.
bool readsAsHeader(const std::string& record);

// The host path of the door's copy for the message file at `messageFile`.
std::string rememberedChainPath(const Session& s, const std::string& messageFile);

}  // namespace volmar
