/*
 * Packs files into a ZIP archive and unpacks one into a folder, through libzip, with a status code
 * as the result: 0 for done, anything else for failed. Packing turns each argument into host
 * files, gives each a source that either hands over bytes already deflated or reads the file, and
 * leaves the writing to zip_close. Unpacking goes in three passes: every entry is checked, every
 * member is written to a temporary file, and then the temporary files are renamed to their
 * upper-case names. A refusal found on the way is kept in one shared record, which the caller
 * reads after a failed unpack and before the next one starts.
 */
#include "door/platform/zipforms.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <cstdint>
#include <map>
#include <set>

#include "common/errors.h"
#include "common/text.h"
#include "door/platform/dospath.h"
#include "door/platform/fdio.h"

namespace volmar {

namespace {

// Why the last unpack failed. runPkunzip resets it on entry and fills it on each failing return;
// packing leaves it alone.
UnzipRefusal refusal;

// Status codes in the archivers' manner: 0 done, anything else failed.
constexpr int kFailed = 1;
// Returned when no argument led to a file that can be packed.
constexpr int kNothingToDo = 12;

// Drops options and empty arguments wherever they stand, so that args[0] is the archive: "-a",
// "MAIL", "", "X.TXT" becomes "MAIL", "X.TXT".
std::vector<std::string> withoutOptions(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (const std::string& a : args)
    if (!a.empty() && a[0] != '-') out.push_back(a);
  return out;
}

// ".ZIP" goes on a name that has no extension of its own.
std::string withZipExtension(const std::string& dosPath) {
  // Only the part after the last separator or drive colon counts, so a dot in a folder name does
  // not pass for an extension: C:\A.B\MAIL becomes C:\A.B\MAIL.ZIP.
  size_t cut = dosPath.find_last_of("\\/:");
  std::string last = cut == std::string::npos ? dosPath : dosPath.substr(cut + 1);
  return last.find('.') == std::string::npos ? dosPath + ".ZIP" : dosPath;
}

std::string baseName(const std::string& hostPath) {
  size_t slash = hostPath.rfind('/');
  return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

bool hasWildcard(const std::string& p) { return p.find_first_of("*?") != std::string::npos; }

// A member name as it can be shown: printable ASCII, anything else '?'.
std::string printable(const std::string& name) {
  std::string out;
  // The unsigned type matters: as a signed char a byte such as 0xE9 would be negative.
  for (unsigned char c : name) out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  return out;
}

// A member name fit to quote in a sentence: printable, not too long.
std::string shown(const std::string& name) {
  std::string out = printable(name);
  // 37 characters and three dots make 40, so a cut name is no longer than the longest one shown
  // whole.
  if (out.size() > 40) out = out.substr(0, 37) + "...";
  return "\"" + out + "\"";
}

// DOS takes a device name as the device whatever its extension, so only the part before the first
// dot is compared, in upper case and without trailing spaces: "con.txt" and "Com1 .x" both match,
// "COM10" and "COM0" do not.
bool isDeviceName(const std::string& name) {
  std::string stem = upperAscii(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
         stem[3] >= '1' && stem[3] <= '9';
}

// Builds a refusal; the member stays empty when the reason concerns the archive as a whole. The
// stored name is made printable here, so callers pass it raw.
UnzipRefusal refusalOf(UnzipRefusal::Kind kind, const std::string& why, const std::string& member = "") {
  UnzipRefusal r;
  r.kind = kind;
  r.why = why;
  r.member = member.empty() ? "" : printable(member);
  return r;
}

// Why a member name cannot be unpacked (kind None when it can).
UnzipRefusal badName(const std::string& name) {
  using K = UnzipRefusal::Kind;
  if (name.empty()) return refusalOf(K::UnusableName, "a member has an empty name");
  if (name.size() > 255) return refusalOf(K::UnusableName, "a member name is too long");
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return refusalOf(K::UnusableName, "a member name holds control characters");
  // Two dots in a row are refused anywhere in the name, so "A..B" is turned away along with "..".
  // Since no separator gets through, a name that passes stays inside the target folder.
  if (name.find_first_of("/\\:") != std::string::npos || name.find("..") != std::string::npos || name == ".")
    return refusalOf(K::FolderName, "the member " + shown(name) + " names a folder or drive, not a file", name);
  if (isDeviceName(name))
    return refusalOf(K::DeviceName, "the member " + shown(name) + " is named after a DOS device", name);
  return UnzipRefusal{};
}

// One archive entry on its way out. temp is empty until its temporary file exists and again once
// that file has been renamed, so cleanup can tell from it what is left to remove.
struct Member {
  zip_uint64_t index;
  std::string name;      // as stored in the archive
  std::string target;    // the DOS name it is unpacked as
  zip_uint64_t size;     // what the header says
  std::string temp;      // where it waits until every member is out
};

// A member whose deflated bytes are ready (made while the file was
// written): the archive takes them as they are, with the file's size, CRC
// and time, instead of deflating the file again.
struct Deflated {
  BackgroundDeflate::Result r;
  // How many compressed bytes libzip has read so far; an open sets it back to 0.
  uint64_t at = 0;
  zip_error_t error{};
  const std::string* memory = nullptr;  // the bytes, when not in r.fd
};

// The callback through which libzip reads a Deflated. Each command has its own meaning for data
// and for the return value: READ returns a byte count, STAT the size of the structure it filled,
// and -1 means that the cause is in d->error, which libzip then fetches with ZIP_SOURCE_ERROR.
zip_int64_t deflatedSource(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* d = static_cast<Deflated*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      d->at = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      // Never more than is left, and 0 at the end, which libzip takes as end of data. With 100
      // compressed bytes and a len of 64 the reads give 64, 36 and 0.
      uint64_t want = std::min<uint64_t>(len, d->r.compressedSize - d->at);
      if (d->memory) {
        std::memcpy(data, d->memory->data() + d->at, want);
        d->at += want;
        return static_cast<zip_int64_t>(want);
      }
      uint64_t got = 0;
      while (got < want) {
        // pread names its own offset, so the result does not depend on where the descriptor's file
        // position stands.
        ssize_t n = ::pread(d->r.fd, static_cast<char*>(data) + got, want - got, static_cast<off_t>(d->at + got));
        if (n < 0 && errno == EINTR) continue;
        // An end of file here means fewer bytes than compressedSize promised. It is an error, with
        // 0 for errno, because a short member would no longer match the size and CRC given in
        // STAT.
        if (n <= 0) {
          zip_error_set(&d->error, ZIP_ER_READ, n < 0 ? errno : 0);
          return -1;
        }
        got += static_cast<uint64_t>(n);
      }
      d->at += got;
      return static_cast<zip_int64_t>(got);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      // Only fields flagged as valid are used by libzip. The deflate method tells it that the
      // bytes come compressed already, and size and crc describe the file before compression.
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_MTIME |
                  ZIP_STAT_ENCRYPTION_METHOD;
      st->size = d->r.size;
      st->comp_size = d->r.compressedSize;
      st->comp_method = ZIP_CM_DEFLATE;
      st->crc = d->r.crc;
      st->mtime = d->r.mtime;
      st->encryption_method = ZIP_EM_NONE;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&d->error, data, len);
    case ZIP_SOURCE_FREE:
      // The last command for this source: libzip owns the Deflated once the source has been
      // created, and it is deleted here and nowhere else after that.
      zip_error_fini(&d->error);
      delete d;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&d->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// Picks where a member's bytes come from: deflated bytes in memory first, then a finished
// background deflate, else the file itself, which libzip compresses. Returns null when libzip
// cannot make the source. libzip reads sources only during zip_close, so the file or the bytes
// must stay as they are until then.
zip_source_t* memberSource(const ArchiveContext& ctx, zip_t* za, const std::string& path) {
  BackgroundDeflate::Result r;
  DeflatedFiles::Member small;
  const std::string* memory = nullptr;
  if (ctx.packetFiles.find(path, small)) {
    // Only the pointer is kept, so the string behind it must outlive zip_close.
    memory = small.deflated;
    r.compressedSize = small.deflated->size();
    r.size = small.size;
    r.crc = small.crc;
    r.mtime = small.mtime;
  } else if (!ctx.messagesDeflate.takeFor(path, r)) {
    return zip_source_file(za, path.c_str(), 0, -1);
  }
  auto* d = new Deflated{r, 0, {}, memory};
  zip_error_init(&d->error);
  zip_source_t* src = zip_source_function(za, deflatedSource, d);
  // No source was made, so no ZIP_SOURCE_FREE will come and the state is freed here.
  if (!src) {
    zip_error_fini(&d->error);
    delete d;
  }
  return src;
}

}  // namespace

// The first argument that is not an option names the archive, the others name files or wildcards
// to pack. An argument whose path cannot be resolved is passed over, but an archive path that
// cannot be resolved fails the run.
int runPkzip(const ArchiveContext& ctx, const std::vector<std::string>& argsIn) {
  std::vector<std::string> args = withoutOptions(argsIn);
  if (args.empty()) return kFailed;
  std::string archive;
  try {
    archive = hostPath(ctx.drives, withZipExtension(args[0]), true);
  } catch (const DoorError&) {
    return kFailed;
  }
  struct stat archiveStat {};
  bool archiveExists = ::stat(archive.c_str(), &archiveStat) == 0;

  // Members in the order given, each name once; missing files are passed
  // over, and the archive never goes into itself.
  std::vector<std::pair<std::string, std::string>> members;  // name, host path
  std::set<std::string> names;
  for (size_t i = 1; i < args.size(); ++i) {
    std::vector<std::string> found;
    try {
      if (hasWildcard(args[i])) {
        found = dosGlob(ctx.drives, args[i]);
      } else {
        found.push_back(hostPath(ctx.drives, args[i]));
      }
    } catch (const DoorError&) {
      continue;
    }
    for (const std::string& f : found) {
      struct stat st {};
      if (::stat(f.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      // Device and inode are compared because the same archive can be reached under another
      // spelling of its path.
      if (archiveExists && st.st_dev == archiveStat.st_dev && st.st_ino == archiveStat.st_ino) continue;
      if (f == archive) continue;
      if (::access(f.c_str(), R_OK) != 0) continue;
      // Members are stored without their folder, so files of one name from two folders collide;
      // the first one given is kept.
      std::string name = dosName(baseName(f));
      if (!names.insert(name).second) continue;
      members.emplace_back(name, f);
    }
  }
  // Returning before zip_open leaves an archive that already exists untouched.
  if (members.empty()) return kNothingToDo;

  int err = 0;
  zip_t* za = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) return kFailed;
  for (const auto& [name, path] : members) {
    zip_source_t* src = memberSource(ctx, za, path);
    if (!src) {
      zip_discard(za);
      return kFailed;
    }
    // On success the archive owns the source; on failure it is still ours and has to be freed
    // before the archive is discarded.
    zip_int64_t idx = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_CP437);
    if (idx < 0) {
      zip_source_free(src);
      zip_discard(za);
      return kFailed;
    }
    zip_uint64_t u = static_cast<zip_uint64_t>(idx);
    // Level 6: libzip's default (0) picks a much slower setting here.
    zip_set_file_compression(za, u, ZIP_CM_DEFLATE, 6);
    zip_file_set_external_attributes(za, u, 0, ZIP_OPSYS_DOS, 0x20);  // the archive bit
  }
  // The members are read and the archive written here, so a file that cannot be read may show up
  // only now. A failed close leaves the handle open, hence the discard.
  if (zip_close(za) != 0) {
    zip_discard(za);
    return kFailed;
  }
  return 0;
}

// The first argument that is not an option names the archive, the second the folder, with the
// current one as default; further ones are ignored. Files in the folder are opened, renamed and
// removed relative to dirFd, so they all land in the folder that was opened at the start.
int runPkunzip(const ArchiveContext& ctx, const std::vector<std::string>& argsIn) {
  using K = UnzipRefusal::Kind;
  refusal = UnzipRefusal{};
  std::vector<std::string> args = withoutOptions(argsIn);
  // For failures before the archive is open; from then on fail is used, which also cleans up.
  auto refuse = [](K kind, const std::string& why) {
    refusal = refusalOf(kind, why);
    return kFailed;
  };
  if (args.empty()) return refuse(K::OurSide, "no archive was named");

  std::string archive, folder;
  try {
    archive = hostPath(ctx.drives, withZipExtension(args[0]));
    folder = args.size() > 1 ? hostPath(ctx.drives, args[1]) : ".";
  } catch (const DoorError&) {
    return refuse(K::OurSide, "the archive or the folder is on a drive without a folder");
  }
  int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return refuse(K::OurSide, "the folder to unpack into does not exist");
  // The archive is opened by name below, which would wait on a FIFO.
  struct stat archiveStat {};
  // An archive that is not there fails the stat and goes on to zip_open, whose error code then
  // gives the reason.
  if (::stat(archive.c_str(), &archiveStat) == 0 && !S_ISREG(archiveStat.st_mode)) {
    ::close(dirFd);
    return refuse(K::NotZip, "the archive is not a plain file");
  }

  int err = 0;
  zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &err);
  if (!za) {
    ::close(dirFd);
    // An archive that is missing or cannot be opened is told apart from one whose content is no
    // ZIP.
    if (err == ZIP_ER_NOENT || err == ZIP_ER_OPEN) return refuse(K::OurSide, "the archive was not found");
    return refuse(K::NotZip, "the archive is not a readable ZIP file");
  }
  // Removes the temporary files made so far and closes both handles, so it must be the last thing
  // done before returning. Members without a temporary file are skipped.
  auto fail = [&](const UnzipRefusal& why, const std::vector<Member>& made) {
    for (const Member& m : made)
      if (!m.temp.empty()) ::unlinkat(dirFd, m.temp.c_str(), 0);
    zip_discard(za);
    ::close(dirFd);
    refusal = why;
    return kFailed;
  };

  // Every entry is checked before anything is written.
  zip_int64_t count = zip_get_num_entries(za, 0);
  std::vector<Member> members;
  if (count < 0) return fail(refusalOf(K::NotZip, "the archive is not a readable ZIP file"), members);
  if (count > ctx.maxMembers) {
    UnzipRefusal r = refusalOf(K::TooManyMembers, "the archive holds " + std::to_string(count) +
                                                      " members, more than the " +
                                                      std::to_string(ctx.maxMembers) + " allowed");
    r.members = count;
    return fail(r, members);
  }

  // What the folder already holds, by DOS name: files are replaced, a
  // folder in the way refuses the archive.
  std::map<std::string, std::vector<std::string>> present;
  std::set<std::string> folders;
  // closedir closes the descriptor it was given, so it gets a duplicate; dirFd is needed until the
  // end.
  if (DIR* d = fdopendir(::dup(dirFd))) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      struct stat st {};
      // Links are not followed: a link to a folder counts as a file here, and a member of that
      // name replaces the link itself.
      if (::fstatat(dirFd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) folders.insert(upperAscii(n));
      else present[upperAscii(n)].push_back(n);
    }
    closedir(d);
  }

  std::map<std::string, std::string> seen;  // upper-case name -> name
  int64_t declared = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_uint64_t idx = static_cast<zip_uint64_t>(i);
    // The raw form skips libzip's character set conversion, so the checks see the name's bytes as
    // stored.
    const char* raw = zip_get_name(za, idx, ZIP_FL_ENC_RAW);
    if (!raw) return fail(refusalOf(K::NotZip, "the archive's list of members is damaged"), members);
    std::string name = raw;
    UnzipRefusal bad = badName(name);
    if (bad.kind != K::None) return fail(bad, members);
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    // Entries made on Unix keep the file mode in the upper 16 bits. 0xA1FF0000 gives mode 0xA1FF,
    // whose type bits 0xA000 mean a symbolic link, and is refused; 0x81A4 has 0x8000, a regular
    // file. Type bits of 0 say nothing and are let through.
    if (zip_file_get_external_attributes(za, idx, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX) {
      unsigned mode = attributes >> 16;
      if ((mode & S_IFMT) != 0 && (mode & S_IFMT) != S_IFREG)
        return fail(refusalOf(K::NotAFile, "the member " + shown(name) + " is a link or a folder, not a file", name),
                    members);
    }
    zip_stat_t st;
    zip_stat_init(&st);
    // The size has to be known, since the limit below and the count of bytes unpacked are both
    // checked against it.
    if (zip_stat_index(za, idx, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
      return fail(refusalOf(K::NotZip, "the archive's list of members is damaged"), members);
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
      return fail(refusalOf(K::Encrypted, "the member " + shown(name) + " is encrypted", name), members);
    std::string upper = upperAscii(name);
    // Members are unpacked under upper-case names, so "a.txt" and "A.TXT" would end up as one
    // file. On a clash emplace keeps the earlier entry, which is how the message can name both.
    auto [it, fresh] = seen.emplace(upper, name);
    if (!fresh)
      return fail(refusalOf(K::SameName, "the members " + shown(it->second) + " and " + shown(name) + " have the same name",
                            name),
                  members);
    // A folder of the work directory is the door's business, not the caller's.
    if (folders.count(upper))
      return fail(refusalOf(K::OurSide, "a folder named " + shown(name) + " is in the way", name), members);
    // The header's size is unsigned and may be anything up to 2^64-1; cast as it is, a value from
    // 2^63 up would turn negative and slip under the limit. The cap keeps it positive, and testing
    // the sum after each member stops it from growing further.
    declared += static_cast<int64_t>(std::min<zip_uint64_t>(st.size, INT64_MAX / 2));
    if (declared > ctx.maxBytes)
      return fail(refusalOf(K::TooLarge,
                            "the members would unpack to more than " + std::to_string(ctx.maxBytes) + " bytes"),
                  members);
    members.push_back(Member{idx, name, upper, st.size, ""});
  }

  // Each member goes to a fresh temporary file first, counting the bytes
  // that really come out (a header may lie about the size); only when all
  // are out do they take their names, so a refused archive leaves nothing.
  int64_t total = 0;
  std::vector<char> buf(65536);
  for (size_t m = 0; m < members.size(); ++m) {
    Member& member = members[m];
    int fd = -1;
    // O_EXCL makes sure that the file is new. A name already in use moves on to the next attempt,
    // such as .unzip-123-0-1 after .unzip-123-0-0; any other error would only repeat, so it ends
    // the loop.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      std::string temp = ".unzip-" + std::to_string(getpid()) + "-" + std::to_string(m) + "-" + std::to_string(attempt);
      fd = ::openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd >= 0) member.temp = temp;
      else if (errno != EEXIST) break;
    }
    if (fd < 0) return fail(refusalOf(K::OurSide, "the folder to unpack into cannot be written"), members);
    zip_file_t* zf = zip_fopen_index(za, member.index, 0);
    if (!zf) {
      ::close(fd);
      return fail(refusalOf(K::Damaged, "the member " + shown(member.name) + " cannot be read", member.name), members);
    }
    zip_uint64_t got = 0;
    UnzipRefusal why;
    const UnzipRefusal damaged = refusalOf(K::Damaged, "the member " + shown(member.name) + " is damaged", member.name);
    const UnzipRefusal diskFull = refusalOf(K::OurSide, "the disk is full");
    for (;;) {
      zip_int64_t n = zip_fread(zf, buf.data(), buf.size());
      if (n < 0) {
        why = damaged;
        break;
      }
      if (n == 0) break;
      got += static_cast<zip_uint64_t>(n);
      total += n;
      // Tested before the write, so the bytes written for all members together never exceed the
      // limit.
      if (total > ctx.maxBytes) {
        why = refusalOf(K::TooLarge,
                        "the members unpack to more than " + std::to_string(ctx.maxBytes) + " bytes");
        break;
      }
      // Stops a member at the first block that goes past its declared size; one that comes out
      // short is caught after the loop.
      if (got > member.size) {
        why = refusalOf(K::Damaged, "the member " + shown(member.name) + " holds more than its header says",
                        member.name);
        break;
      }
      if (!writeAllFd(fd, buf.data(), static_cast<size_t>(n))) {
        why = diskFull;
        break;
      }
    }
    bool closedBad = zip_fclose(zf) != 0;
    // A write error can surface as late as close. A reason found earlier is kept, being the first
    // cause.
    if (::close(fd) != 0 && why.kind == K::None) why = diskFull;
    if (why.kind == K::None && (closedBad || got != member.size)) why = damaged;
    if (why.kind != K::None) return fail(why, members);
  }
  // The archive was only read, so there is nothing to save, and the renames below need only what
  // was copied into members.
  zip_discard(za);

  for (Member& member : members) {
    // An existing file of the same name (in any case) is replaced.
    auto it = present.find(member.target);
    if (it != present.end())
      for (const std::string& old : it->second)
        if (old != member.target) ::unlinkat(dirFd, old.c_str(), 0);
    // rename replaces a file of exactly this name in one step; the loop above has removed those
    // spelled in another case, such as Readme.txt for README.TXT.
    if (::renameat(dirFd, member.temp.c_str(), dirFd, member.target.c_str()) != 0) {
      refusal = refusalOf(K::OurSide, "the member " + shown(member.name) + " could not be put in place", member.name);
      for (const Member& m : members) ::unlinkat(dirFd, m.temp.c_str(), 0);
      ::close(dirFd);
      return kFailed;
    }
    // The cleared name marks the member as in place: should a later rename fail, the cleanup finds
    // nothing to remove for it.
    member.temp.clear();
    // Whatever its name, a member that took its place is the upload's to
    // remove: left here it would go out in the next mail packet.
    ctx.unpacked.push_back(folder + "/" + member.target);
  }
  ::close(dirFd);
  return 0;
}

// The reference is to the shared record, so its content changes with the next runPkunzip; copy it
// to keep it longer.
const UnzipRefusal& lastUnzipRefusal() { return refusal; }

}  // namespace volmar
