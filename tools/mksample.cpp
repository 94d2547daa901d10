// volmar-sample FOLDER: writes a sample installation for the demo.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/sample/sample.h"

namespace {

const char* const kUsage = "usage: volmar-sample FOLDER\n";
const char* const kHelp =
    "Writes a complete sample installation into FOLDER: the door folder FOLDER/door/ and the host's\n"
    "files under FOLDER/rbbs/, with drive C: standing for FOLDER (written in full).\n"
    "Exit status: 0 written, 1 FOLDER cannot be written, 2 bad command line.\n";

// Gives back the exit status 2 that kHelp lists for a bad command line, so main can return the
// call itself.
int usageError(const std::string& why) {
  std::fprintf(stderr, "volmar-sample: %s\n%s", why.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> folders;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h" || a == "--version") {
      // argc counts the program's name, so 2 means the option is the sole argument: "FOLDER
      // --help" ends with status 2 and writes nothing.
      if (argc != 2) return usageError(a + " stands alone");
      if (a == "--version") std::printf("volmar-sample %s\n", VOLMAR_RELEASE);
      else std::printf("%s%s", kUsage, kHelp);
      return 0;
    }
    if (a == "--") {
      // Names after "--" skip the option tests, so "-- --help" names a folder; a "--" at the very
      // end adds nothing and leaves the count check below to decide.
      folders.insert(folders.end(), argv + i + 1, argv + argc);
      break;
    }
    // A folder whose name starts with "-" is written as ./-name (or after --).
    if (!a.empty() && a[0] == '-') return usageError("unknown option " + a);
    folders.push_back(a);
  }
  if (folders.empty()) return usageError("no folder given");
  if (folders.size() > 1) return usageError("give one folder, not " + std::to_string(folders.size()));
  // An empty argument passes the dash test in the loop and counts as one folder, so it has to be
  // turned away here, before the writing starts.
  if (folders[0].empty()) return usageError("the folder name is empty");
  try {
    volmar::writeSampleInstallation(folders[0], volmar::SampleOptions{});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "volmar-sample: %s\n", e.what());
    return 1;
  }
  return 0;
}
