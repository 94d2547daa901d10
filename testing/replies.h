#pragma once
// Builders of what a caller's offline reader uploads: the reply file (QWK
// blocks of 128 bytes, block 1 naming the BBS) and the ZIP archive around
// it, including the hostile shapes a packet can take.
#include <sys/stat.h>
#include <zip.h>

#include <cstdint>
#include <string>
#include <vector>

namespace volmar::replies {

struct Reply {
  char status = ' ';  // '*' private
  int conference = 1;
  std::string to = "ALL";
  std::string from = "JOHN SMITH";
  std::string subject = "A reply";
  std::string password;             // 12 characters at most
  std::vector<std::string> lines{"Reply text."};
  std::string blockCount;           // "" = the real count of blocks
  bool numberField = true;          // conference number in positions 2-8
};

inline std::string pad(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// The text blocks of a reply: lines ended by 0xE3, blank padded to whole
// blocks (at least one block when there is any text).
inline std::string textBlocks(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\xE3";
  if (text.empty()) return text;
  text.resize((text.size() + 127) / 128 * 128, ' ');
  return text;
}

inline std::string replyRecords(const Reply& r) {
  const std::string text = textBlocks(r.lines);
  const size_t blocks = 1 + text.size() / 128;
  std::string h(128, ' ');
  h[0] = r.status;
  if (r.numberField) h.replace(1, 7, pad(std::to_string(r.conference), 7));
  h.replace(8, 8, "05-18-93");
  h.replace(16, 5, "20:15");
  h.replace(21, 25, pad(r.to, 25));
  h.replace(46, 25, pad(r.from, 25));
  h.replace(71, 25, pad(r.subject, 25));
  h.replace(96, 12, pad(r.password, 12));
  h.replace(108, 8, pad("", 8));
  h.replace(116, 6, pad(r.blockCount.empty() ? std::to_string(blocks) : r.blockCount, 6));
  h[122] = '\xE1';
  h[123] = static_cast<char>(r.conference & 0xFF);
  h[124] = static_cast<char>((r.conference >> 8) & 0xFF);
  return h + text;
}

// The whole reply file: the identification block, then every reply.
inline std::string replyFile(const std::string& bbsId, const std::vector<Reply>& rs) {
  std::string out = pad(bbsId, 128);
  for (const auto& r : rs) out += replyRecords(r);
  return out;
}

struct Member {
  std::string name;
  std::string bytes;
  bool symlink = false;  // stored with the external attributes of a link
  bool store = false;    // stored instead of deflated
  bool encrypted = false;  // with a password (the traditional ZIP encryption)
};

// A ZIP archive in memory; "" when libzip refuses.
inline std::string zipArchive(const std::vector<Member>& members) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &err);
  if (!out) return "";
  zip_t* za = zip_open_from_source(out, ZIP_TRUNCATE, &err);
  if (!za) {
    zip_source_free(out);
    return "";
  }
  zip_source_keep(out);
  for (const auto& m : members) {
    zip_source_t* src = zip_source_buffer(za, m.bytes.data(), m.bytes.size(), 0);
    zip_int64_t idx = zip_file_add(za, m.name.c_str(), src, ZIP_FL_ENC_CP437 | ZIP_FL_OVERWRITE);
    if (idx < 0) {
      zip_source_free(src);
      continue;
    }
    zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), m.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
    if (m.encrypted) zip_file_set_encryption(za, static_cast<zip_uint64_t>(idx), ZIP_EM_TRAD_PKWARE, "secret");
    if (m.symlink)
      zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
  }
  std::string result;
  if (zip_close(za) != 0) {
    zip_discard(za);
  } else if (zip_source_open(out) == 0) {  // an archive of no members leaves no bytes to open
    char buf[65536];
    zip_int64_t n;
    while ((n = zip_source_read(out, buf, sizeof buf)) > 0) result.append(buf, static_cast<size_t>(n));
    zip_source_close(out);
  }
  zip_source_free(out);
  return result;
}

// A member of a ZIP archive on disk, found without regard to case ("" when
// the archive or the member is missing).
inline std::string memberOf(const std::string& archive, const std::string& member) {
  zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, nullptr);
  if (!za) return "";
  std::string out;
  if (zip_file_t* zf = zip_fopen(za, member.c_str(), ZIP_FL_NOCASE)) {
    char buf[65536];
    zip_int64_t n;
    while ((n = zip_fread(zf, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    zip_fclose(zf);
  }
  zip_discard(za);
  return out;
}

}  // namespace volmar::replies
