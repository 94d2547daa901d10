#include "door/platform/zipforms.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <random>
#include <map>

#include "door/core/session.h"
#include "door/core/shellcontext.h"
#include "testing/platform.h"

namespace volmar {
namespace {

using Names = std::vector<std::string>;
// The DOS spelling of the folder the fixture creates as W. The closing backslash lets a test
// append a name directly, as in W + "VOLTEST".
const std::string W = "C:\\W\\";

// One archive entry for writeZip. The kind defaults to File, so a plain entry is just {name,
// data}; for a Link the data is the path the link points to.
struct Member {
  std::string name, data;
  enum Kind { File, Link, Encrypted } kind = File;
};

// Writes an archive with libzip, names stored byte for byte as given.
void writeZip(const std::string& path, const std::vector<Member>& members) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr);
  std::vector<std::string> keep;  // zip_source_buffer reads these at close
  // Without the reserve a growing vector would move its strings, and a short string keeps its
  // bytes inside the object, so the pointers already given to libzip would dangle.
  keep.reserve(members.size());
  for (const Member& m : members) {
    keep.push_back(m.data);
    // The final 0 tells libzip not to free the buffer, which stays the property of keep.
    zip_source_t* src = zip_source_buffer(za, keep.back().data(), keep.back().size(), 0);
    zip_int64_t idx = zip_file_add(za, m.name.c_str(), src, ZIP_FL_ENC_RAW);
    ASSERT_GE(idx, 0) << m.name;
    auto u = static_cast<zip_uint64_t>(idx);
    // The upper 16 bits of the external attributes hold the Unix mode, which is what marks the
    // entry as a symbolic link.
    if (m.kind == Member::Link) zip_file_set_external_attributes(za, u, 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
    if (m.kind == Member::Encrypted) zip_file_set_encryption(za, u, ZIP_EM_TRAD_PKWARE, "secret");
  }
  // The archive is compressed and written only here, so keep must still be alive and most write
  // errors show up at this call.
  ASSERT_EQ(zip_close(za), 0);
}

// Sets the uncompressed size of an archive's first member, in both headers.
void lieAboutSize(const std::string& path, uint32_t size) {
  std::string bytes = readFile(path);
  // Stores the size little-endian, as zip headers do: 1000 is 0x3E8 and becomes the bytes E8 03 00
  // 00.
  auto put32 = [&](size_t at) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  };
  // The size stands 22 bytes into a local header but 24 into a central directory entry, which has
  // an extra two-byte version field near its start. The first match of each signature belongs to
  // the first member.
  put32(bytes.find("PK\x03\x04") + 22);
  put32(bytes.find("PK\x01\x02") + 24);
  writeFile(path, bytes);
}

// Gives back what the command prints on standard output, empty when it cannot be started. The exit
// status is dropped, so callers look for a text that proves success.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

struct ZipTest : ::testing::Test {
  void SetUp() override { makeDirs(t.path("W")); }
  TempSession t;
};

TEST_F(ZipTest, PkzipWritesDeflatedUpperCaseBaseNames) {
  makeDirs(t.path("DOOR"));
  t.put("W/messages.dat", std::string(3000, 'M'));
  t.put("W/001.ndx", "index");
  t.put("W/CONTROL.DAT", "control\r\n");
  t.put("DOOR/welcome", "Welcome!\r\n");  // epilog is missing: passed over
  // The packet assembly's line, run twice: the second run finds the first
  // archive among W's files and must neither add it to itself nor keep the
  // member removed in between.
  const std::string line = "pkzip " + W + "VOLTEST " + W + "*.* C:\\DOOR\\epilog C:\\DOOR\\welcome";
  EXPECT_EQ(t.shell(line), 0);
  ::unlink(t.path("W/001.ndx").c_str());
  EXPECT_EQ(t.shell(line), 0);
  // The exact listing also shows that no work file stays behind and that the sources keep their
  // own case on disk; only the member names are upper case.
  EXPECT_EQ(t.list("W"), (Names{"CONTROL.DAT", "VOLTEST.ZIP", "messages.dat"}));

  std::string archive = t.path("W/VOLTEST.ZIP");
  // The searches below include the blanks before a name and the line end after it, so a member
  // stored with a folder, such as W/CONTROL.DAT, would not count as a match.
  std::string listing = run("unzip -l '" + archive + "'");
  for (const char* name : {"MESSAGES.DAT", "CONTROL.DAT", "WELCOME"})
    EXPECT_NE(listing.find("   " + std::string(name) + "\n"), std::string::npos) << name << "\n" << listing;
  EXPECT_EQ(listing.find("   VOLTEST.ZIP\n"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("   001.NDX\n"), std::string::npos) << listing;
  EXPECT_NE(run("unzip -tq '" + archive + "'").find("No errors detected"), std::string::npos);

  int err = 0;
  zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &err);
  ASSERT_NE(za, nullptr);
  // Three and not more: the second run must replace the members of the first, not append them
  // again.
  ASSERT_EQ(zip_get_num_entries(za, 0), 3);
  std::map<std::string, std::string> want{{"CONTROL.DAT", "control\r\n"},
                                          {"MESSAGES.DAT", std::string(3000, 'M')},
                                          {"WELCOME", "Welcome!\r\n"}};
  for (zip_uint64_t i = 0; i < 3; ++i) {
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(za, i, 0, &st), 0);
    // Even the nine bytes of CONTROL.DAT have to be deflated, not stored.
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE) << st.name;
    std::string data(st.size, '\0');
    zip_file_t* zf = zip_fopen_index(za, i, 0);
    ASSERT_EQ(zip_fread(zf, data.data(), data.size()), static_cast<zip_int64_t>(data.size()));
    zip_fclose(zf);
    // An unexpected name makes the map return an empty string, so a member with data then fails
    // the comparison.
    EXPECT_EQ(data, want[st.name]) << st.name;
  }
  zip_discard(za);
}

// The first member of an archive unpacked with libzip, and its entry;
// "" when it cannot be read whole.
std::string firstMember(const std::string& archive, zip_stat_t& st) {
  zip_stat_init(&st);
  int err = 0;
  zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &err);
  if (!za) return "";
  std::string data;
  zip_file_t* zf = zip_stat_index(za, 0, 0, &st) == 0 ? zip_fopen_index(za, 0, 0) : nullptr;
  if (zf) {
    data.resize(st.size);
    if (zip_fread(zf, data.data(), data.size()) != static_cast<zip_int64_t>(data.size())) data.clear();
    zip_fclose(zf);
  }
  zip_discard(za);
  return data;
}

// A file deflated while it was written goes into the archive as that
// stream (several pieces of several kinds here) only while it is the very file the
// stream was made from; otherwise the archiver deflates the file itself.
// Either way the member unpacks to the file's bytes.
TEST_F(ZipTest, PkzipTakesTheStreamMadeWhileTheFileWasWrittenOnlyForThatFile) {
  std::mt19937 rng(3);
  const char* words[] = {"modem ", "reply ", "packet ", "night ", "sysop ", "baud ", "node\r\n", "\xe3"};
  // SmallPieces: a thousand and more pieces, so the pieces' ends fall on
  // every bit of a byte.
  enum After { Nothing, SmallPieces, RewrittenInPlace, ChangedAfterSealing, NeverSealed };
  for (After after : {Nothing, SmallPieces, RewrittenInPlace, ChangedAfterSealing, NeverSealed}) {
    SCOPED_TRACE(after);
    const std::string path = t.path("W/messages.dat");
    RecordFile f;
    f.open(path, 128);
    ASSERT_EQ(::ftruncate(f.fd(), 0), 0);
    f.bufferAppends();
    t.s.messagesDeflate.start(t.path("W"), 7, after == SmallPieces ? 3001 : BackgroundDeflate::kPiece);
    f.setAppendSink(&t.s.messagesDeflate);
    // Text, with bytes that do not compress across the end of the first
    // piece (stored blocks) and a long run of one byte near the second's.
    std::string written;
    bool noise = false, sameByte = false;
    while (written.size() < 2 * BackgroundDeflate::kPiece + 300000) {
      std::string piece;
      if (!noise && written.size() > BackgroundDeflate::kPiece - 100000) {
        noise = true;
        for (int k = 0; k < 200000; ++k) piece += static_cast<char>(rng());
      } else if (!sameByte && written.size() > 2 * BackgroundDeflate::kPiece - 5000) {
        sameByte = true;
        piece.assign(100000, 'x');
      } else {
        for (int k = 1 + static_cast<int>(rng() % 40); k > 0; --k) piece += words[rng() % 8];
      }
      f.append(piece);
      written += piece;
    }
    if (after == RewrittenInPlace) {
      f.write(2, "rewritten");
      written.replace(128, 128, "rewritten" + std::string(119, ' '));
    }
    f.close();
    if (after != NeverSealed) t.s.messagesDeflate.seal(path);
    if (after == ChangedAfterSealing) {
      writeFile(path, written + "!");
      written += "!";
    }

    ::unlink(t.path("W/VOLTEST.ZIP").c_str());
    ASSERT_EQ(t.shell("pkzip " + W + "VOLTEST " + W + "messages.dat"), 0);
    const std::string archive = t.path("W/VOLTEST.ZIP");
    EXPECT_NE(run("unzip -tq '" + archive + "'").find("No errors detected"), std::string::npos);
    zip_stat_t st;
    const std::string data = firstMember(archive, st);
    EXPECT_TRUE(data == written) << "the member unpacks to the file's bytes";

    BackgroundDeflate::Result r;
    const bool taken = t.s.messagesDeflate.takeFor(path, r);
    EXPECT_EQ(taken, after == Nothing || after == SmallPieces);
    if (taken) {
      EXPECT_EQ(st.comp_size, r.compressedSize) << "the stream itself is the member";
    }
    t.s.messagesDeflate.reset();
  }
}

// A small file deflated as soon as it was complete goes in as those bytes
// while it is unchanged; one changed since (same size, or another) is
// deflated by the archiver. Either way it unpacks to the file's bytes.
TEST_F(ZipTest, PkzipTakesASmallFileDeflatedWhenCompleteOnlyWhileUnchanged) {
  std::string index;
  for (int i = 0; i < 4000; ++i) index += std::string("\x00\x00\x10", 3) + static_cast<char>(0x80 + i % 7) + '\x03';
  enum After { Nothing, SameSizeRewritten, Grown };
  for (After after : {Nothing, SameSizeRewritten, Grown}) {
    SCOPED_TRACE(after);
    const std::string path = t.path("W/003.NDX");
    writeFile(path, index);
    t.s.packetFiles.deflate(path, 12);
    std::string now = index;
    if (after == SameSizeRewritten) now[100] = 'X';
    if (after == Grown) now += "more";
    if (after != Nothing) writeFile(path, now);
    ::unlink(t.path("W/VOLTEST.ZIP").c_str());
    ASSERT_EQ(t.shell("pkzip " + W + "VOLTEST " + W + "003.NDX"), 0);
    zip_stat_t st;
    EXPECT_TRUE(firstMember(t.path("W/VOLTEST.ZIP"), st) == now);
    DeflatedFiles::Member m;
    EXPECT_EQ(t.s.packetFiles.find(path, m), after == Nothing);
    if (after == Nothing) {
      EXPECT_EQ(st.comp_size, m.deflated->size()) << "the deflated bytes themselves are the member";
    }
    t.s.packetFiles.clear();
  }
}

TEST_F(ZipTest, PkunzipExtractsUnderDosNamesReplacingWhatWasThere) {
  std::string outside = t.path("outside.txt");
  writeFile(outside, "not to be touched");
  t.put("W/voltest.msg", "old reply");                                     // another case: replaced
  ASSERT_EQ(::symlink(outside.c_str(), t.path("W/DOOR.ID").c_str()), 0);  // a link: replaced, not followed
  writeZip(t.path("W/VOLTEST.ZIP"), {{"VOLTEST.MSG", "new reply"}, {"door.id", "id"}});
  // An archive received by XMODEM arrives padded with 0x1A.
  writeFile(t.path("W/VOLTEST.ZIP"), readFile(t.path("W/VOLTEST.ZIP")) + std::string(100, '\x1a'));

  t.shell("if exist " + W + "VOLTEST.zip pkunzip " + W + "VOLTEST.zip " + W + " > nul");
  EXPECT_EQ(lastUnzipRefusal().kind, UnzipRefusal::Kind::None);
  EXPECT_EQ(lastUnzipRefusal().why, "");
  EXPECT_EQ(t.list("W"), (Names{"DOOR.ID", "VOLTEST.MSG", "VOLTEST.ZIP"}));
  EXPECT_EQ(t.get("W/VOLTEST.MSG"), "new reply");
  EXPECT_EQ(t.get("W/DOOR.ID"), "id");
  struct stat st {};
  ASSERT_EQ(::lstat(t.path("W/DOOR.ID").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(readFile(outside), "not to be touched");
}

TEST_F(ZipTest, PkunzipRefusesHostileArchivesWhole) {
  t.s.settings.unzipMaxBytes = 1 << 20;
  const Member good{"GOOD.TXT", "fine"};
  std::vector<Member> many{good};
  for (int i = 0; i < 10000; ++i) many.push_back({"M" + std::to_string(i), ""});
  using K = UnzipRefusal::Kind;
  struct Case {
    const char* what;
    std::vector<Member> members;
    K kind;
    bool lying = false;
  };
  const Case cases[] = {
      {"parent folder", {good, {"../x", "evil"}}, K::FolderName},
      {"absolute path", {good, {"/abs", "evil"}}, K::FolderName},
      {"DOS folder", {good, {"a\\b", "evil"}}, K::FolderName},
      {"drive", {good, {"C:x", "evil"}}, K::FolderName},
      {"device", {good, {"CON", "evil"}}, K::DeviceName},
      {"device with extension", {good, {"lpt1.txt", "evil"}}, K::DeviceName},
      {"control character", {good, {"a\x01z", "evil"}}, K::UnusableName},
      {"symlink", {good, {"LINK", "/etc/passwd", Member::Link}}, K::NotAFile},
      {"names differing in case", {good, {"a.txt", "1"}, {"A.TXT", "2"}}, K::SameName},
      {"too many members", many, K::TooManyMembers},
      {"deflate bomb", {good, {"BOMB.DAT", std::string((1 << 20) + 1, '\0')}}, K::TooLarge},
      {"encrypted", {good, {"SECRET.TXT", "hidden", Member::Encrypted}}, K::Encrypted},
      {"header lies about the size", {{"BIG.DAT", std::string(200000, '\0')}, good}, K::Damaged, true},
  };
  t.put("W/KEEP.TXT", "kept");
  for (const Case& c : cases) {
    std::string archive = t.path("in.zip");
    writeZip(archive, c.members);
    if (c.lying) lieAboutSize(archive, 1000);
    EXPECT_NE(runPkunzip(archiveContext(t.s), {"C:\\IN.ZIP", W}), 0) << c.what;
    EXPECT_EQ(lastUnzipRefusal().kind, c.kind) << c.what << ": " << lastUnzipRefusal().why;
    EXPECT_NE(lastUnzipRefusal().why, "") << c.what;
    EXPECT_EQ(t.list("W"), (Names{"KEEP.TXT"})) << c.what << ": " << lastUnzipRefusal().why;
  }
  EXPECT_EQ(t.get("W/KEEP.TXT"), "kept");
}

}  // namespace
}  // namespace volmar
