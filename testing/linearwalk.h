#pragma once
// The yardstick of the fast search: a walk of the message file from header
// to header. The scan of one conference is run twice on the same host files,
// once as the download runs it and once with the search switched off, so
// that every message is reached from the one before it through its record
// count. The search may change how many records are read, never what the
// scan leaves behind: MESSAGES.DAT, the index files and the read stamps in
// the host file must come out byte for byte the same.
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "door/core/ops.h"
#include "testing/hostcheck.h"
#include "testing/fixture.h"
#include "tools/sample/sample.h"

namespace volmar::walk {

// What one scan left behind.
struct ScanOutcome {
  std::map<std::string, std::string> workFiles;  // the work folder: MESSAGES.DAT, PERSONAL.NDX, the index
  std::string messageFile;                       // the host message file afterwards
  int exported = 0;                              // CONFOUT
  long recordsRead = 0;                          // message-file records read

  // Everything but the records read.
  bool sameAs(const ScanOutcome& o) const {
    return workFiles == o.workFiles && messageFile == o.messageFile && exported == o.exported;
  }
};

// Sets up and runs one conference scan on the session. `fastSearch` false
// must set FASTDONE to 1 where the download sets it to 0, which makes the
// scan a walk from the first header.
using Scan = std::function<void(Session& s, bool fastSearch)>;

// One run of `scan` with the host message file `messageFile` (a path in the
// fixture's installation) holding `bytes` and an empty work folder.
inline ScanOutcome scanOnce(Fixture& f, const std::string& messageFile, const std::string& bytes, const Scan& scan,
                            bool fastSearch) {
  const std::string work = f.path("door/TMP");
  for (const auto& [name, content] : check::snapshot(work)) std::remove((work + "/" + name).c_str());
  writeFile(f.path(messageFile), bytes);
  f.s.msgRecordsRead = 0;
  scan(f.s, fastSearch);
  f.s.msgFile.close();
  f.s.messagesDat.close();
  f.s.personalNdx.close();
  f.s.indexFile.close();
  ScanOutcome out;
  out.workFiles = check::snapshot(work);
  out.messageFile = readFile(f.path(messageFile));
  out.exported = f.s.CONFOUT;
  out.recordsRead = f.s.msgRecordsRead;
  return out;
}

// The scan with the fast search and the walk, from the same host file:
// {search, walk}.
inline std::pair<ScanOutcome, ScanOutcome> scanBothWays(Fixture& f, const std::string& messageFile,
                                                        const std::string& bytes, const Scan& scan) {
  ScanOutcome searched = scanOnce(f, messageFile, bytes, scan, true);
  ScanOutcome walked = scanOnce(f, messageFile, bytes, scan, false);
  return {searched, walked};
}

}  // namespace volmar::walk
