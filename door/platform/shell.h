#pragma once
// The command shell: runs the few fixed command forms the door hands it.
#include <map>
#include <string>
#include <vector>

#include "door/platform/console.h"
#include "door/platform/dsz.h"
#include "door/platform/zipforms.h"

namespace volmar {

// What the command forms use of the door, handed in with each command line.
struct ShellContext {
  const std::map<char, std::string>& drives;  // DOS drive letter -> host folder
  // The door's folders its command lines are built from (the door folder,
  // the work folder, the bulletin folder); empty ones are passed over.
  std::vector<std::string> folders;
  Console* console;  // where output that is not redirected goes; null for nowhere
  ArchiveContext archive;
  TransferContext transfer;
};

class Shell {
 public:
  virtual ~Shell() = default;
  // Runs one command line and waits for it; the result is never reported
  // (the door looks at the files afterwards). Returns the errorlevel.
  virtual int run(const ShellContext& ctx, const std::string& commandLine) = 0;
};

// Carries every form out itself; nothing reaches /bin/sh, so no text from a
// file or a caller can become a command. The forms:
//   if [not] exist P CMD      P may be a wildcard
//   if [not] errorlevel N CMD true when the last program's status is N or more
//   del P, copy A B, echo TEXT, rem, dir P
//   ... > FILE, ... >> FILE, ... > nul   (the target is created even when an
//                                        "if" before the command was false)
//   pkzip ARCH FILES..., pkunzip ARCH DIR   (libzip)
//   DSZ ...                                (the protocol driver)
//   X.BAT                                  its lines in order
// Anything else does nothing and sets the errorlevel to 1. Each run() starts
// with errorlevel 0, as a fresh command shell did; a batch file carries it
// from line to line.
//
// Words end at blanks, but a host folder may hold blanks ("/srv/my bbs/"):
// where one of the context's folders (the door's HOMEDIR, WORKDIR,
// BULLETINPATH) begins a word, the folder belongs to that word whatever it holds, blanks
// and ">" included. So the door's command lines stay as it writes them and
// still split where their forms put the blanks.
class DosShell : public Shell {
 public:
  int run(const ShellContext& ctx, const std::string& commandLine) override;
  int errorlevel = 0;

 private:
  std::vector<std::string> folders_;  // the context's folders, longest first, for this run
  void runLine(const ShellContext& ctx, const std::string& line, int depth);
  void runCommand(const ShellContext& ctx, const std::string& text, std::string& out, int depth);
  void runBatch(const ShellContext& ctx, const std::string& path, int depth);
};

// Why the shell cannot carry out command lines built from the door folder
// and the bulletin folder ("" when it can), naming the item: a line end, ^Z
// or NUL would break the lines of the batch file the door writes.
std::string shellFolderProblem(const std::string& homeDir, const std::string& bulletinPath);

// The lines "dir P" writes, as DOS showed them: heading, one line per file
// (name in columns 1-8, extension in 10-12, size ending in column 22, date
// MM-DD-YY in 24-31, time after it), totals. Each line ends with CR LF.
std::string dosDirListing(const std::map<char, std::string>& drives, const std::string& pattern);

}  // namespace volmar
