#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "common/errors.h"
#include "common/text.h"
#include "door/platform/dospath.h"
#include "door/platform/dsz.h"
#include "door/platform/fdio.h"
#include "door/platform/plainfile.h"
#include "door/platform/shell.h"
#include "door/platform/zipforms.h"

namespace volmar {

namespace {

constexpr int kBatchDepth = 8;  // batch files starting batch files, at most

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string trimBlanks(const std::string& t) {
  size_t a = 0, b = t.size();
  while (a < b && isBlank(t[a])) ++a;
  while (b > a && isBlank(t[b - 1])) --b;
  return t.substr(a, b - a);
}

// The folders the door builds its command lines from, longest first.
std::vector<std::string> shellFolders(const ShellContext& ctx) {
  std::vector<std::string> folders;
  for (const std::string& f : ctx.folders)
    if (!f.empty()) folders.push_back(f);
  std::sort(folders.begin(), folders.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return folders;
}

// The length of the longest of the door's folders that `text` spells out
// at `at`, 0 when none does.
size_t folderAt(const std::vector<std::string>& folders, const std::string& text, size_t at) {
  for (const std::string& f : folders)  // longest first
    if (text.compare(at, f.size(), f) == 0) return f.size();
  return 0;
}

// Splits off the first word; `rest` keeps everything after it as written
// (the blanks inside echo texts matter). Words end at a blank, except that
// one of the door's folders at the start of a word is part of it whatever
// it holds.
std::string firstWord(const std::vector<std::string>& folders, const std::string& textIn, std::string& rest) {
  const std::string text = textIn;  // `rest` may be the same string
  size_t a = 0;
  while (a < text.size() && isBlank(text[a])) ++a;
  size_t b = a + folderAt(folders, text, a);
  while (b < text.size() && !isBlank(text[b])) ++b;
  rest = text.substr(b);
  return text.substr(a, b - a);
}

std::vector<std::string> words(const std::vector<std::string>& folders, const std::string& text) {
  std::vector<std::string> out;
  std::string rest = text;
  for (;;) {
    std::string w = firstWord(folders, rest, rest);
    if (w.empty()) return out;
    out.push_back(w);
  }
}

// The first ">" of a line that is a redirection: one inside a folder of the
// door, where a word starts, is part of the path.
size_t redirectionAt(const std::vector<std::string>& folders, const std::string& line) {
  for (size_t i = 0; i < line.size(); ++i) {
    if (i == 0 || isBlank(line[i - 1]) || line[i - 1] == '>') {
      size_t n = folderAt(folders, line, i);
      if (n > 0) {
        i += n - 1;
        continue;
      }
    }
    if (line[i] == '>') return i;
  }
  return std::string::npos;
}

std::string padLeft(const std::string& t, size_t width) {
  return t.size() >= width ? t : std::string(width - t.size(), ' ') + t;
}

bool hasWildcard(const std::string& p) { return p.find_first_of("*?") != std::string::npos; }

bool isDiscard(const std::string& target) {
  std::string t = upperAscii(target);
  if (!t.empty() && t.back() == ':') t.pop_back();
  return t == "NUL" || t == "PRN";
}

// The files a name or wildcard stands for, as host paths; a drive without a
// folder matches nothing.
std::vector<std::string> matching(const std::map<char, std::string>& drives, const std::string& pattern) {
  try {
    return dosGlob(drives, pattern);
  } catch (const DoorError&) {
    return {};
  }
}

bool isDirectory(const std::string& hostPath) {
  struct stat st {};
  return ::stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string baseName(const std::string& hostPath) {
  size_t slash = hostPath.rfind('/');
  return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

// A source of a copy, open for reading; -1 when it is missing, unreadable
// or not a plain file.
int openSource(const std::string& from) {
  try {
    return openPlainFile(from, O_RDONLY);
  } catch (const DoorError&) {
    return -1;
  }
}

// Whether two paths name one file (a file cannot be copied onto itself).
bool sameFile(int fd, const std::string& path) {
  struct stat a {}, b {};
  return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Adds what `in` holds to `out`; false when a byte did not arrive.
bool pour(int in, int out) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!writeAllFd(out, buf, static_cast<size_t>(n))) return false;
  }
}

// Copies the sources, joined in order, into a file made anew at `to` (a
// link there is replaced, never written through). Returns how many sources
// went in before the first that could not be read; a destination that
// could not be written completely is removed rather than left half written.
int copyInto(const std::vector<std::string>& sources, const std::string& to) {
  int first = openSource(sources.front());
  if (first < 0) return 0;
  if (sameFile(first, to)) {
    ::close(first);
    return 0;
  }
  int out = -1;
  try {
    out = createNewFile(to);
  } catch (const DoorError&) {
    ::close(first);
    return 0;
  }
  bool ok = pour(first, out);
  ::close(first);
  int copied = ok ? 1 : 0;
  for (size_t i = 1; ok && i < sources.size(); ++i) {
    int in = openSource(sources[i]);
    if (in < 0) break;
    ok = pour(in, out);
    ::close(in);
    if (ok) ++copied;
  }
  if (::close(out) != 0) ok = false;
  if (!ok) {
    ::unlink(to.c_str());
    return 0;
  }
  return copied;
}

// A DOS switch such as /Y or /B. A path of this machine also starts with a
// slash ("/srv/bbs/door/TMP/*.NDX"), so only a slash and one letter count.
bool isSwitch(const std::string& w) {
  return w.size() == 2 && w[0] == '/' &&
         ((w[1] >= 'A' && w[1] <= 'Z') || (w[1] >= 'a' && w[1] <= 'z'));
}

void doDel(const std::map<char, std::string>& drives, const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (isSwitch(a)) continue;
    for (const std::string& f : matching(drives, a)) ::unlink(f.c_str());
  }
  forgetResolvedPaths();
}

void doCopy(const std::map<char, std::string>& drives, const std::vector<std::string>& argsIn, std::string& out) {
  std::vector<std::string> args;
  for (const std::string& a : argsIn)
    if (!isSwitch(a)) args.push_back(a);  // /b /a /v /y
  if (args.empty()) {
    out += "Required parameter missing\r\n";
    return;
  }
  std::vector<std::string> sources = matching(drives, args[0]);
  if (sources.empty()) {
    out += "File not found - " + args[0] + "\r\n";
    out += padLeft("0", 9) + " file(s) copied\r\n";
    return;
  }
  std::string dest = args.size() > 1 ? args[1] : ".";
  int copied = 0;
  try {
    std::string destHost = hostPath(drives, dest);
    bool intoFolder = (!dest.empty() && (dest.back() == '\\' || dest.back() == '/' || dest.back() == ':')) ||
                      isDirectory(destHost);
    if (intoFolder) {
      std::string folder = dest;
      if (folder.back() != '\\' && folder.back() != '/' && folder.back() != ':') folder += "\\";
      for (const std::string& src : sources)
        if (copyInto({src}, hostPath(drives, folder + baseName(src), true)) == 1) ++copied;
    } else {
      // Several sources into one file are joined, as DOS did.
      if (copyInto(sources, hostPath(drives, dest, true)) > 0) copied = 1;
    }
  } catch (const DoorError&) {
    out += "Invalid drive\r\n";
  }
  out += padLeft(std::to_string(copied), 9) + " file(s) copied\r\n";
}

// The 8.3 parts of a host file name, or false when DOS could not have held it.
bool dosParts(const std::string& name, std::string& stem, std::string& ext) {
  if (name.empty() || name[0] == '.') return false;
  if (name.find_first_of(" \t") != std::string::npos) return false;
  size_t dot = name.find('.');
  if (dot != std::string::npos && name.find('.', dot + 1) != std::string::npos) return false;
  stem = upperAscii(dot == std::string::npos ? name : name.substr(0, dot));
  ext = dot == std::string::npos ? "" : upperAscii(name.substr(dot + 1));
  return !stem.empty() && stem.size() <= 8 && ext.size() <= 3;
}

std::string listingDateTime(time_t when) {
  struct tm tm {};
  localtime_r(&when, &tm);
  int hour12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%02d  %2d:%02d%c", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100,
                hour12, tm.tm_min, tm.tm_hour < 12 ? 'a' : 'p');
  return buf;
}

}  // namespace

std::string dosDirListing(const std::map<char, std::string>& drives, const std::string& patternIn) {
  std::string pattern = patternIn.empty() ? "*.*" : patternIn;
  std::string p = pattern;
  std::replace(p.begin(), p.end(), '\\', '/');
  size_t cut = p.rfind('/');
  if (cut == std::string::npos && p.size() >= 2 && p[1] == ':') cut = 1;
  std::string dirPart = cut == std::string::npos ? "" : pattern.substr(0, cut + 1);
  std::string namePattern = cut == std::string::npos ? pattern : pattern.substr(cut + 1);

  std::string hostDir;
  try {
    hostDir = dirPart.empty() ? "." : hostPath(drives, dirPart);
    if (!hasWildcard(namePattern) && !namePattern.empty() && isDirectory(hostPath(drives, pattern))) {
      // "dir FOLDER" lists the folder.
      dirPart = pattern + "\\";
      hostDir = hostPath(drives, pattern);
      namePattern = "";
    }
  } catch (const DoorError&) {
    return "Invalid drive\r\n";
  }
  if (namePattern.empty()) namePattern = "*.*";
  if (namePattern.find('.') == std::string::npos) namePattern += ".*";  // DIR's default extension

  char drive = dirPart.size() >= 2 && dirPart[1] == ':' ? upperAscii(dirPart.substr(0, 1))[0] : 'C';
  std::string shownDir = dirPart;
  while (shownDir.size() > 1 && (shownDir.back() == '\\' || shownDir.back() == '/') &&
         shownDir[shownDir.size() - 2] != ':')
    shownDir.pop_back();
  if (shownDir.empty()) {
    char cwd[4096];
    shownDir = getcwd(cwd, sizeof cwd) ? cwd : ".";
  }
  shownDir = upperAscii(shownDir);

  std::string out = " Volume in drive " + std::string(1, drive) + " has no label\r\n";
  std::string heading = " Directory of " + shownDir;
  // Readers take a line with dashes in columns 26 and 29 for a file; the
  // folder's own name must not look like one.
  if ((heading.size() > 25 && heading[25] == '-') || (heading.size() > 28 && heading[28] == '-'))
    heading = padRight(" Directory of", 31) + shownDir;
  out += heading + "\r\n\r\n";

  struct Entry {
    std::string stem, ext, size;
    time_t when;
  };
  std::vector<Entry> entries;
  long long total = 0;
  int files = 0;
  if (DIR* d = opendir(hostDir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      std::string full = hostDir == "." ? n : (hostDir.back() == '/' ? hostDir + n : hostDir + "/" + n);
      struct stat st {};
      if (::stat(full.c_str(), &st) != 0) continue;
      if (n == "." || n == "..") {
        if (namePattern == "*.*") entries.push_back({n, "", " <DIR>    ", st.st_mtime});
        continue;
      }
      std::string stem, ext;
      if (!S_ISREG(st.st_mode) || !dosParts(n, stem, ext)) continue;
      if (!dosWildcardMatch(namePattern, n)) continue;
      entries.push_back({stem, ext, padLeft(std::to_string(st.st_size), 10), st.st_mtime});
      total += st.st_size;
      ++files;
    }
    closedir(d);
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    bool ad = a.stem[0] == '.', bd = b.stem[0] == '.';
    if (ad != bd) return ad;  // "." and ".." first, as DOS listed them
    return a.stem != b.stem ? a.stem < b.stem : a.ext < b.ext;
  });
  if (files == 0) return out + "File not found\r\n";
  for (const Entry& e : entries)
    out += padRight(e.stem, 8) + " " + padRight(e.ext, 3) + e.size + " " + listingDateTime(e.when) + "\r\n";
  out += padLeft(std::to_string(files), 9) + " file(s)" + padLeft(std::to_string(total), 15) + " bytes\r\n";
  struct statvfs vfs {};
  unsigned long long freeBytes = 0;
  if (::statvfs(hostDir.c_str(), &vfs) == 0) freeBytes = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
  out += padLeft(std::to_string(freeBytes), 32) + " bytes free\r\n";
  return out;
}

std::string shellFolderProblem(const std::string& homeDir, const std::string& bulletinPath) {
  struct Item {
    const char* what;
    const std::string& value;
  } items[] = {{"the door folder on the command line", homeDir},
               {"the bulletin files (VOLMAR.CFG line 8)", bulletinPath}};
  for (const Item& item : items) {
    // A line end would split a line of the batch file the door writes, ^Z
    // ends the batch file there, and a NUL ends the name for the file system.
    if (item.value.find_first_of(std::string("\r\n\x1a\0", 4)) == std::string::npos) continue;
    // Control characters are shown as ^ and a letter, so the message stays
    // one readable line.
    std::string shown;
    for (char c : item.value) {
      unsigned char u = static_cast<unsigned char>(c);
      if (u < 0x20 || u == 0x7f) shown += std::string("^") + static_cast<char>(u ^ 0x40);
      else shown += c;
    }
    return std::string(item.what) + " " + shown + " holds a line end, ^Z or NUL";
  }
  return "";
}

int DosShell::run(const ShellContext& ctx, const std::string& commandLine) {
  errorlevel = 0;
  folders_ = shellFolders(ctx);
  runLine(ctx, commandLine, 0);
  return errorlevel;
}

// One line: its redirections first (each target is created before anything
// runs, whatever the command does), then the command, then its output.
void DosShell::runLine(const ShellContext& ctx, const std::string& lineIn, int depth) {
  std::string line = lineIn;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();

  int outFd = -1;       // the redirection's file, when there is one
  bool discard = false; // "> nul"
  for (;;) {
    size_t gt = redirectionAt(folders_, line);
    if (gt == std::string::npos) break;
    size_t p = gt + 1;
    bool append = p < line.size() && line[p] == '>';
    if (append) ++p;
    while (p < line.size() && isBlank(line[p])) ++p;
    size_t q = p + folderAt(folders_, line, p);
    while (q < line.size() && !isBlank(line[q]) && line[q] != '>' && line[q] != '<' && line[q] != '|') ++q;
    std::string target = line.substr(p, q - p);
    line = line.substr(0, gt) + line.substr(q);
    if (outFd >= 0) ::close(outFd);
    outFd = -1;
    discard = false;
    if (target.empty()) {
      return;  // a syntax error: nothing runs
    }
    if (isDiscard(target)) {
      discard = true;
      continue;
    }
    try {
      // The output goes into a file made anew, or appended to a plain file
      // under this one name: never through a link put in the target's place.
      std::string host = hostPath(ctx.drives, target, true);
      outFd = append ? openUnlinkedForAppend(host) : createNewFile(host);
    } catch (const DoorError&) {
      outFd = -1;
    }
    if (outFd < 0) {
      if (ctx.console) ctx.console->write("File creation error\r\n");
      return;  // DOS ran nothing when the redirection failed
    }
  }

  std::string out;
  try {
    runCommand(ctx, line, out, depth);
  } catch (...) {
    if (outFd >= 0) ::close(outFd);
    throw;
  }
  if (outFd >= 0) {
    writeAllFd(outFd, out.data(), out.size());
    ::close(outFd);
  } else if (!discard && !out.empty() && ctx.console) {
    ctx.console->write(out);
  }
}

void DosShell::runCommand(const ShellContext& ctx, const std::string& textIn, std::string& out, int depth) {
  std::string text = trimBlanks(textIn);
  if (!text.empty() && text[0] == '@') text = trimBlanks(text.substr(1));
  if (text.empty()) return;
  std::string rest;
  std::string word = firstWord(folders_, text, rest);
  std::string cmd = upperAscii(word);

  if (cmd == "IF") {
    std::string after;
    std::string what = upperAscii(firstWord(folders_, rest, after));
    bool negate = false;
    if (what == "NOT") {
      negate = true;
      what = upperAscii(firstWord(folders_, after, after));
    }
    bool holds = false;
    if (what == "EXIST") {
      std::string pattern = firstWord(folders_, after, after);
      holds = !matching(ctx.drives, pattern).empty();
    } else if (what == "ERRORLEVEL") {
      std::string number = firstWord(folders_, after, after);
      holds = errorlevel >= textInt(number);
    } else {
      out += "Syntax error\r\n";
      return;
    }
    if (holds != negate) runCommand(ctx, after, out, depth);
    return;
  }
  if (cmd == "REM") return;
  if (cmd == "ECHO" || cmd == "ECHO.") {
    // The text after the blank that ends the word, blanks inside kept.
    std::string t = rest.empty() ? "" : rest.substr(1);
    while (!t.empty() && isBlank(t.back())) t.pop_back();
    std::string u = upperAscii(trimBlanks(t));
    if (cmd == "ECHO" && (u == "ON" || u == "OFF")) return;
    if (cmd == "ECHO" && trimBlanks(t).empty()) {
      out += "ECHO is on\r\n";
      return;
    }
    out += t + "\r\n";
    return;
  }
  if (cmd == "DEL" || cmd == "ERASE") {
    doDel(ctx.drives, words(folders_, rest));
    return;
  }
  if (cmd == "COPY") {
    doCopy(ctx.drives, words(folders_, rest), out);
    return;
  }
  if (cmd == "DIR") {
    std::string pattern;
    for (const std::string& w : words(folders_, rest))
      if (!isSwitch(w)) {
        pattern = w;
        break;
      }
    out += dosDirListing(ctx.drives, pattern);
    return;
  }
  if (cmd == "PKZIP") {
    errorlevel = runPkzip(ctx.archive, words(folders_, rest));
    return;
  }
  if (cmd == "PKUNZIP") {
    errorlevel = runPkunzip(ctx.archive, words(folders_, rest));
    return;
  }
  if (cmd == "DSZ") {
    errorlevel = runDsz(ctx.transfer, text);
    return;
  }
  if (cmd.size() > 4 && cmd.substr(cmd.size() - 4) == ".BAT") {
    runBatch(ctx, word, depth);
    return;
  }
  errorlevel = 1;  // not a form this shell knows
}

void DosShell::runBatch(const ShellContext& ctx, const std::string& path, int depth) {
  if (depth >= kBatchDepth) {
    errorlevel = 1;
    return;
  }
  std::string host;
  try {
    host = hostPath(ctx.drives, path);
  } catch (const DoorError&) {
    errorlevel = 1;
    return;
  }
  int fd = openSource(host);
  if (fd < 0) {
    errorlevel = 1;  // "Bad command or file name"
    return;
  }
  std::string body;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    body.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  size_t eof = body.find('\x1a');  // DOS's end-of-file mark
  if (eof != std::string::npos) body.resize(eof);
  size_t start = 0;
  while (start < body.size()) {
    size_t nl = body.find('\n', start);
    if (nl == std::string::npos) nl = body.size();
    runLine(ctx, body.substr(start, nl - start), depth + 1);
    start = nl + 1;
  }
}

}  // namespace volmar
