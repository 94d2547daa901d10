#pragma once
// Consistency checks of the host's files, shared by the fuzz targets and the
// reliability tests: a message file whose checkpoint describes whole
// messages, user files with whole records, and snapshots of a folder tree to
// tell what an operation changed.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace volmar::check {

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A decimal field of the checkpoint or a header as the door reads it:
// blanks ignored (all blanks read as 0), digits only; -1 when it holds
// anything else.
inline long decimalField(const std::string& field) {
  long value = 0;
  bool digits = false;
  for (char c : field) {
    if (c == ' ') continue;
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
    digits = true;
    if (value > 100000000) return -1;
  }
  return digits ? value : 0;
}

// Whether a checkpoint number is spelled the way the host writes it: at
// most one blank, the digits with no leading zero, then blanks. A rewrite
// puts the new number's text (a blank and its digits) over the field's
// first positions and leaves the rest as it was, which reads back as the
// new number only after such a field: one further right ("     46"), with
// blanks inside (" 1 1 4") or with leading zeros (" 03", rewritten " 43")
// keeps old digits behind the new ones. A blank field is the number 0.
inline bool hostWrittenNumber(const std::string& field) {
  size_t i = field.compare(0, 1, " ") == 0 ? 1 : 0;
  const size_t first = i;
  while (i < field.size() && field[i] >= '0' && field[i] <= '9') ++i;
  if (i - first > 1 && field[first] == '0') return false;
  return field.find_first_not_of(' ', i) == std::string::npos;
}

struct MessageFileShape {
  long highMsg = 0, nextRec = 0, nodeRecs = 0;
  long messages = 0;
  long lastNumber = 0;  // message number of the last header before NEXTREC
};

// Checks that the checkpoint of a host message file describes whole
// messages: NEXTREC is one past the last record of the last message, every
// message lies inside the file, and HIGHMSG is the number of the last one.
// Returns "" when the file is consistent, else what is wrong.
inline std::string messageFileProblem(const std::string& bytes, MessageFileShape* shape = nullptr) {
  if (bytes.size() < 128) return "no checkpoint record";
  MessageFileShape m;
  m.highMsg = decimalField(bytes.substr(0, 8));
  m.nextRec = decimalField(bytes.substr(74, 7));
  m.nodeRecs = decimalField(bytes.substr(126, 2));
  if (m.highMsg < 0) return "HIGHMSG is not a number";
  if (m.nextRec < 0) return "NEXTREC is not a number";
  if (m.nodeRecs < 0) return "NODERECS is not a number";
  const long records = static_cast<long>(bytes.size() / 128);
  if (m.nextRec - 1 > records) return "NEXTREC " + std::to_string(m.nextRec) + " lies past the end (" +
                                     std::to_string(records) + " records)";
  long rec = m.nodeRecs + 2;
  if (m.nextRec < rec) return "NEXTREC " + std::to_string(m.nextRec) + " lies inside the node records";
  while (rec < m.nextRec) {
    const std::string header = bytes.substr(static_cast<size_t>(rec - 1) * 128, 128);
    const long count = decimalField(header.substr(116, 4));
    if (count < 1) return "header at record " + std::to_string(rec) + " has no record count";
    if (rec + count > m.nextRec)
      return "message at record " + std::to_string(rec) + " runs past NEXTREC " + std::to_string(m.nextRec);
    const long number = decimalField(header.substr(1, 4));
    if (number < 0) return "header at record " + std::to_string(rec) + " has no message number";
    m.lastNumber = number;
    ++m.messages;
    rec += count;
  }
  // Numbers above 9999 keep only their first four digits in the header.
  if (m.messages > 0 && m.highMsg <= 9999 && m.lastNumber != m.highMsg)
    return "HIGHMSG " + std::to_string(m.highMsg) + " is not the last message's number " +
           std::to_string(m.lastNumber);
  if (shape) *shape = m;
  return "";
}

// Every entry below `root` + "/" + `rel`, as its path relative to `root` and
// its lstat, folders before what they hold; a symbolic link is not followed.
template <typename F>
void walkTree(const std::string& root, const std::string& rel, F&& visit) {
  DIR* d = opendir((root + "/" + rel).c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  for (const auto& n : names) {
    const std::string r = rel.empty() ? n : rel + "/" + n;
    struct stat st {};
    if (::lstat((root + "/" + r).c_str(), &st) != 0) continue;
    visit(r, st);
    if (S_ISDIR(st.st_mode)) walkTree(root, r, visit);
  }
}

// Every regular file under `root` (relative path -> bytes), every folder
// (its path and "/" -> ""); symbolic links are listed with the bytes "->"
// and their target.
inline void snapshotInto(const std::string& root, const std::string& rel,
                         std::map<std::string, std::string>& out) {
  walkTree(root, rel, [&](const std::string& r, const struct stat& st) {
    const std::string full = root + "/" + r;
    if (S_ISLNK(st.st_mode)) {
      char target[512];
      ssize_t len = ::readlink(full.c_str(), target, sizeof target);
      out[r] = "->" + std::string(target, len > 0 ? static_cast<size_t>(len) : 0);
    } else if (S_ISDIR(st.st_mode)) {
      out[r + "/"] = "";
    } else {
      out[r] = slurp(full);
    }
  });
}

inline std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  snapshotInto(root, "", out);
  return out;
}

// The paths that differ between two snapshots (added, removed or changed).
inline std::vector<std::string> changedPaths(const std::map<std::string, std::string>& before,
                                             const std::map<std::string, std::string>& after) {
  std::vector<std::string> out;
  for (const auto& [path, bytes] : after) {
    auto it = before.find(path);
    if (it == before.end() || it->second != bytes) out.push_back(path);
  }
  for (const auto& [path, bytes] : before)
    if (!after.count(path)) out.push_back(path);
  return out;
}

inline bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace volmar::check
