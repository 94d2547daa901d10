#pragma once
// The C library's own converters, as an account of code page 437 that owes
// nothing to the door's table: what a UTF-8 caller receives must be valid
// UTF-8 and come back to the code page 437 bytes the door meant.
#include <iconv.h>

#include <optional>
#include <string>

namespace volmar::codepage {

// `text` converted from one character set to another (iconv's names:
// "IBM437", "UTF-8"); nothing when it is not valid in `from` or has a
// character `to` lacks.
inline std::optional<std::string> convert(const std::string& text, const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string src = text, out(text.size() * 4 + 4, '\0');
  char* ip = src.data();
  char* op = out.data();
  size_t il = src.size(), ol = out.size();
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1) || il != 0) return std::nullopt;
  out.resize(out.size() - ol);
  return out;
}

inline std::optional<std::string> cp437ToUtf8(const std::string& bytes) { return convert(bytes, "IBM437", "UTF-8"); }
inline std::optional<std::string> utf8ToCp437(const std::string& text) { return convert(text, "UTF-8", "IBM437"); }

}  // namespace volmar::codepage
