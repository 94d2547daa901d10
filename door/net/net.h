#pragma once
// volmar-net: this board as a node of a network of boards. `toss` enters
// the hub's mail packet into the host's message files through the map file
// (VOLMARNET.CFG, door/host/netmap.h); `scan` gathers the messages written
// on this board since the hub last had them into a reply packet for the hub.
//
// The node keeps two files of its own in the door folder, changed under a
// lock on VOLMARNET.LCK so that several runs take turns:
//   VOLMARNET.TOS  one line "CONFERENCE NUMBER" for every message the toss
//                  entered: the scan sends none of them back;
//   VOLMARNET.PTR  where the scan stands:
//                    SENT CONFERENCE NUMBER     the hub has the messages up to NUMBER
//                    WAITING CONFERENCE NUMBER  the packet not yet confirmed goes up to NUMBER
//                    PACKET PATH                that packet
//                  written whole under a new name and renamed into place.
// A scan's pointers move on (WAITING becomes SENT) only when the sysop says
// the packet arrived (scan --done) or a later scan finds it gone; until then
// every scan sends the same messages again, and the hub's repeat check keeps
// them from going in twice.
#include <ostream>
#include <string>
#include <vector>

namespace volmar::net {

std::string netUsage();

// The whole program: what it did on `out`, failures and usage errors on
// `err`. Returns 0 when everything was done, 1 when the packet, the map file
// or the installation stopped it, 2 for a bad command line.
int runNet(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace volmar::net
