#pragma once
// Running a program as another account than the tests' own (root reads every
// file whatever its mode, so some faults show only to another account). That
// account must reach the program and every folder on the way to the files it
// works on; a checkout in a folder of mode 700 (a home folder, a mktemp -d
// folder) keeps it out of the build folder, so it runs copies of the
// programs kept beside the test's own files.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace volmar {

// Why an account other than the folders' owner cannot enter the folder
// `path` (the first folder on the way from the root that it cannot enter);
// "" when it can.
inline std::string closedToOthers(const std::string& path) {
  std::filesystem::path way;
  for (const auto& part : std::filesystem::absolute(path).lexically_normal()) {
    if (part.empty()) break;
    way /= part;
    struct stat st {};
    if (::stat(way.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & S_IXOTH) == 0)
      return "other accounts cannot enter " + way.string() +
             ", on the way to the test's files (set TMPDIR to a folder they can enter)";
  }
  return "";
}

// Why another account cannot run copies of `programs` from `folder`, the
// copies made (the folder with mode 0755); "" when it can.
inline std::string copyForOtherAccounts(const std::vector<std::string>& programs, const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return "cannot make " + folder + ": " + ec.message();
  ::chmod(folder.c_str(), 0755);
  const std::string closed = closedToOthers(folder);
  if (!closed.empty()) return closed;
  for (const auto& program : programs) {
    const auto to = std::filesystem::path(folder) / std::filesystem::path(program).filename();
    std::filesystem::copy_file(program, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return "cannot copy " + program + ": " + ec.message();
    std::filesystem::permissions(to, std::filesystem::perms(0755), ec);
  }
  return "";
}

}  // namespace volmar
