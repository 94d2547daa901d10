#pragma once
// The archiver forms of the shell, carried out with libzip:
//   pkzip ARCH FILES...   writes ARCH anew (".ZIP" added when it has no
//                         extension): the files (wildcards allowed; missing
//                         ones passed over) deflated under their upper-case
//                         base names, as DOS stored them
//   pkunzip ARCH DIR      extracts the archive's members into DIR under their
//                         upper-case names, replacing files of the same name
// A caller's archive is checked whole before anything is written: plain file
// names only (no folders, drives, "..", control characters or DOS device
// names), no links, no encryption, no two names differing only in case, and
// the member count and unpacked size within the installation's limits. A
// refused archive leaves the folder as it was.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "door/platform/deflatedfiles.h"
#include "door/platform/streamdeflate.h"

namespace volmar {

// What the archiver forms use of the door.
struct ArchiveContext {
  const std::map<char, std::string>& drives;  // DOS drive letter -> host folder
  // Members deflated before pkzip asks for them: the packet's small files,
  // and the message file deflated while the scan wrote it. A file found in
  // neither is deflated as pkzip writes it.
  const DeflatedFiles& packetFiles;
  BackgroundDeflate& messagesDeflate;
  // The installation's limits for unpacking a caller's archive.
  long maxMembers = 0;
  int64_t maxBytes = 0;
  // Where pkunzip notes every file it put in place (the host path).
  std::vector<std::string>& unpacked;
};

int runPkzip(const ArchiveContext& ctx, const std::vector<std::string>& args);
int runPkunzip(const ArchiveContext& ctx, const std::vector<std::string>& args);

// Why pkunzip refused an archive: a sentence for the door log, and the kind
// of fault, which decides what the one who sent the archive is told.
struct UnzipRefusal {
  enum class Kind {
    None,            // nothing was refused
    NotZip,          // not a ZIP archive, or its list of members cannot be read
    Damaged,         // a member does not unpack as the archive says it would
    FolderName,      // a member name holds a folder, a drive or ".."
    UnusableName,    // an empty member name, a name too long, control characters
    DeviceName,      // a member named after a DOS device
    NotAFile,        // a link or a folder stored as a member
    Encrypted,       // a member with a password
    SameName,        // two member names that differ only in case
    TooManyMembers,  // more members than the installation allows
    TooLarge,        // more bytes unpacked than the installation allows
    OurSide,         // the unpacking folder or the disk: nothing the sender did
  };
  Kind kind = Kind::None;
  std::string why;     // for the door log; "" when nothing was refused
  std::string member;  // the member concerned in printable ASCII, "" when none
  long long members = 0;  // the archive's member count, for TooManyMembers
};

// Why the last pkunzip refused an archive (kind None when it did not).
const UnzipRefusal& lastUnzipRefusal();

}  // namespace volmar
