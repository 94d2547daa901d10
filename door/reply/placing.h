#pragma once
// Placing a reply in the host's message file: the conference it goes to,
// the host header it gets, its records, and the count of what went where.
#include <string>

#include "door/reply/reply.h"

namespace volmar {

struct Session;

// The name of the listed conference the reply is for; "" when none is (the
// conference was removed since the download, or its number was never
// listed).
std::string listedConference(const Session& s, const reply::Reply& r);

// A reply for a conference that is not listed cannot be entered anywhere:
// the caller and the sysop learn which one it was.
void tellNotListed(Session& s, const reply::Reply& r);

// The host header the reply gets as message HIGHMSG + 1 of CONFNAME, from
// the caller on the line.
std::string hostHeader(const Session& s, const reply::Reply& r);

// The reply goes into CONFNAME under that header at NEXTREC, counted among
// the imported; its text follows by EXTRACTANDPLACE.
void PLACETHEHEADER(Session& s, const std::string& header);

}  // namespace volmar
