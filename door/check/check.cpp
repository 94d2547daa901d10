// The check's command line and the run over every door folder given.
#include "door/check/check.h"

#include <map>
#include <utility>

#include "door/check/fingerprintfile.h"
#include "door/check/headerindexfolder.h"
#include "door/check/netoriginfile.h"
#include "door/check/trust.h"

namespace volmar::installcheck {

std::string checkUsage() {
  return "usage: volmar-check DOORDIR... [NODE]\n"
         "Checks the door installation in each DOORDIR (the folder the host passes to volmar) the way the door\n"
         "reads it, and with NODE (0-9, A-Z) the host's drop file DORINFOn.DEF of that node. Nothing is changed.\n"
         "A DOORDIR ends in /; words before it are one folder with blanks, as the door takes its command line.\n"
         "Each problem is one line naming the file and the item; the last line sums up.\n"
         "Exit status: 0 nothing wrong (warnings alone included), 1 an error found, 2 bad command line.\n"
         "volmar-check --version shows the release.\n";
}

CheckCommand parseCheckCommand(const std::vector<std::string>& args) {
  CheckCommand c;
  for (const auto& a : args) {
    if (a == "--help" || a == "-h") {
      c.help = true;
      return c;
    }
  }
  std::vector<std::string> words = args;
  if (words.size() >= 2 && words.back().size() == 1) {
    c.node = words.back();
    words.pop_back();
  }
  // A door folder ends in a separator. The door joins the words of its
  // command line with blanks, so a folder with a blank in its name works
  // unquoted there: the words up to one that ends in a separator are one
  // door folder here too. Words that no such word follows stay apart.
  auto endsInSeparator = [](const std::string& w) { return !w.empty() && (w.back() == '/' || w.back() == '\\'); };
  for (const auto& w : words)
    if (!w.empty() && w[0] == '-') {
      c.doorFolders = words;
      c.usageError = "unknown option " + w;
      return c;
    }
  for (size_t i = 0; i < words.size();) {
    size_t end = i;
    while (end < words.size() && !endsInSeparator(words[end])) ++end;
    if (end == words.size()) {
      c.doorFolders.insert(c.doorFolders.end(), words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
      break;
    }
    std::string folder = words[i];
    for (size_t k = i + 1; k <= end; ++k) folder += " " + words[k];
    c.doorFolders.push_back(folder);
    i = end + 1;
  }
  if (c.doorFolders.empty()) c.usageError = "no door folder given";
  return c;
}

int runCheck(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CheckCommand c = parseCheckCommand(args);
  if (c.help) {
    out << checkUsage();
    return 0;
  }
  if (!c.usageError.empty()) {
    err << "volmar-check: " << c.usageError << "\n" << checkUsage();
    return 2;
  }
  CheckRun run(out);
  // Nodes that share a work folder delete each other's packets: each door
  // folder's TMP must be its own.
  std::map<std::pair<unsigned long long, unsigned long long>, std::string> workOwners;
  for (const auto& folder : c.doorFolders) {
    WorkFolder w = checkDoorFolder(run, folder, c.node);
    checkFingerprintFile(run, folder);
    checkNetOriginFile(run, folder);
    checkHeaderIndexFolder(run, folder);
    checkWhoMayChange(run.report, folder);
    if (!w.known) continue;
    auto [it, added] = workOwners.emplace(std::make_pair(w.device, w.inode), folder);
    if (!added)
      run.report.error(
          w.path + " (work folder of " + folder + ")",
          "it is also the work folder of " + it->second + ", and nodes that share one delete each other's packets",
          "give each node its own door folder with its own TMP");
  }
  run.report.summary(static_cast<int>(c.doorFolders.size()), c.node);
  return run.report.errors() > 0 ? 1 : 0;
}

}  // namespace volmar::installcheck
