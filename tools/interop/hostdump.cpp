// hostdump MESSAGEFILE [FIRST]: prints a host message file as text lines, for
// scripts that compare what a mail reader shows or sends with the host's
// records.
//
// First line: "CHECKPOINT|HIGHMSG|NEXTREC|NODERECS". Then one line per
// message header from record FIRST (default: the first after the node
// records) up to the checkpoint's next record:
//   RECORD|number|status|from|to|time|pos67|date|subject|password|flag|count|level|stamp
// (texts as stored, blanks kept; flag and stamp as hexadecimal bytes, level as
// a number), followed by the message's text lines, each after a tab, with
// the 0xE3 line ends taken out and the blanks filling the last record dropped.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string field(const std::string& rec, int from, int to) { return rec.substr(from - 1, to - from + 1); }

int number(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (c != ' ' && c != '\0') digits += c;
  return digits.empty() ? 0 : std::atoi(digits.c_str());
}

std::string hex(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    out += buf;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: hostdump MESSAGEFILE [FIRSTRECORD]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "hostdump: cannot open %s\n", argv[1]);
    return 1;
  }
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const long records = static_cast<long>(data.size() / 128);
  if (records < 1) {
    std::fprintf(stderr, "hostdump: %s holds no checkpoint record\n", argv[1]);
    return 1;
  }
  auto record = [&](long r) { return data.substr(static_cast<size_t>(r - 1) * 128, 128); };

  const std::string cp = record(1);
  const int high = number(field(cp, 1, 8));
  const long next = number(field(cp, 75, 81));
  const int nodes = number(field(cp, 127, 128));
  std::printf("CHECKPOINT|%d|%ld|%d\n", high, next, nodes);

  long r = argc > 2 ? std::atol(argv[2]) : nodes + 2;
  const long end = next > 0 && next - 1 < records ? next - 1 : records;
  while (r >= 1 && r <= end) {
    const std::string h = record(r);
    const int count = number(field(h, 117, 120));
    const int level = static_cast<short>(static_cast<unsigned char>(h[120]) | static_cast<unsigned char>(h[121]) << 8);
    std::printf("%ld|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%d|%s\n", r, field(h, 2, 5).c_str(), field(h, 1, 1).c_str(),
                field(h, 6, 36).c_str(), field(h, 37, 58).c_str(), field(h, 59, 66).c_str(),
                hex(field(h, 67, 67)).c_str(), field(h, 68, 75).c_str(), field(h, 76, 100).c_str(),
                field(h, 101, 115).c_str(), hex(field(h, 116, 116)).c_str(), field(h, 117, 120).c_str(), level,
                hex(field(h, 123, 128)).c_str());
    std::string text;
    for (long t = r + 1; t < r + count && t <= records; ++t) text += record(t);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (!text.empty() && static_cast<unsigned char>(text.back()) == 0xE3) text.pop_back();
    size_t start = 0;
    while (!text.empty()) {
      size_t end_of_line = text.find('\xE3', start);
      std::printf("\t%s\n", text.substr(start, end_of_line - start).c_str());
      if (end_of_line == std::string::npos) break;
      start = end_of_line + 1;
    }
    r += count > 0 ? count : 1;
  }
  return 0;
}
