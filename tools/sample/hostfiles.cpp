/*
 * Builds message and user files as runs of 128-byte records held in strings, then writes each file
 * in one go. A message becomes a header followed by its text records, and writeMessageFile puts a
 * checkpoint and node records before them. Users are placed by hash, so writeUserFile fills a
 * table indexed by record number and asks placeUser for a slot, marking each one taken before the
 * next caller is placed. Positions given to put count from 1, but offsets given to putInt16 and
 * replace count from 0.
 */
#include "tools/sample/hostfiles.h"

#include <stdexcept>

#include "common/mbf.h"
#include "common/text.h"
#include "door/core/ops.h"
#include "tools/sample/sample.h"

namespace volmar {

namespace {

constexpr size_t REC = 128;
constexpr char LINE_END = static_cast<char>(0xE3);

// Puts `text` into a record at a 1-based position, padded or cut to `width`.
void put(std::string& record, size_t position, size_t width, const std::string& text) {
  record.replace(position - 1, width, padRight(text, width));
}

// A checkpoint number: its decimal text with one leading blank, from the
// field's first position (the field is blank before).
void putNumber(std::string& record, size_t position, size_t width, long value) {
  put(record, position, width, strNumber(value));
}

}  // namespace

std::string messageRecords(const SampleMessage& m) {
  std::string text;
  for (const auto& line : m.lines) text += line + LINE_END;
  int textRecords = m.textRecords;
  // Rounds up: 13 bytes need one record, 129 need two, and a message without lines needs none.
  if (textRecords < 0) textRecords = static_cast<int>((text.size() + REC - 1) / REC);
  // An explicit count wins over the text's length, so the text may be cut or followed by blank
  // records.
  text = padRight(text, static_cast<size_t>(textRecords) * REC);

  std::string header(REC, ' ');
  header[0] = m.status;
  put(header, 2, 4, std::to_string(m.number));
  put(header, 6, 31, m.from);
  put(header, 37, 22, m.to);
  put(header, 59, 8, m.time);
  put(header, 68, 8, m.date);
  put(header, 76, 25, m.subject);
  put(header, 101, 15, m.password);
  header[115] = static_cast<char>(m.killed ? 0xE2 : 0xE1);
  // The count includes the header, so a message with one text record stores 2.
  put(header, 117, 4, std::to_string(textRecords + 1));
  // Offset 120 is position 121, right after the four positions of the record count.
  putInt16(header, 120, m.level);
  put(header, 123, 6, m.readStamp);
  return header + text;
}

void writeMessageFile(const std::string& hostPath, const std::vector<SampleMessage>& messages, int nodeRecords) {
  std::string body;
  for (const auto& m : messages) body += messageRecords(m);
  const long records = 1 + nodeRecords + static_cast<long>(body.size() / REC);

  std::string checkpoint(REC, ' ');
  putNumber(checkpoint, 1, 8, messages.empty() ? 0 : messages.back().number);
  // One past the end: a checkpoint, two node records and three message records make 6, so 7 is
  // stored.
  putNumber(checkpoint, 75, 7, records + 1);
  putNumber(checkpoint, 127, 2, nodeRecords);

  std::string file = checkpoint;
  for (int i = 0; i < nodeRecords; ++i) file += std::string(REC, ' ');
  writeFile(hostPath, file + body);
}

int placeUser(const std::string& name, int recordCount, const std::vector<bool>& taken) {
  auto isTaken = [&](int record) { return static_cast<size_t>(record) < taken.size() && taken[static_cast<size_t>(record)]; };
  const HashResult h = HASHRBBS(name, recordCount);
  int record = h.home;
  // The same probe as the door's lookup: the caller goes into the first
  // record it meets that is not in use, so the lookup stops there.
  for (int probes = 0; probes < recordCount; ++probes) {
    if (!isTaken(record)) return record;
    do {
      record += h.step;
      // Wraps within 0 to recordCount - 1. In 64 records, home 52 with step 63 gives 115, then 51.
      // Record 0 does not exist, so landing there takes another step.
      if (record > recordCount - 1) record -= recordCount;
    } while (record == 0 && h.step != 0);
    // Only a step of 0 can leave the loop above on record 0, and then there is nowhere else to
    // look.
    if (record == 0) break;
  }
  throw std::runtime_error("no free record on the probe path of " + name);
}

void writeUserFile(const std::string& hostPath, const std::vector<SampleUser>& users, int recordCount,
                   const std::vector<int>& reusable) {
  // One extra entry lets the index be the record number; entry 0 is left out when the file is put
  // together.
  std::vector<std::string> records(static_cast<size_t>(recordCount) + 1, std::string(REC, ' '));
  std::vector<bool> taken(static_cast<size_t>(recordCount) + 1, false);
  for (int r : reusable) {
    if (r < 1 || r > recordCount) throw std::runtime_error("reusable record out of range");
    put(records[static_cast<size_t>(r)], 1, 31, "NEWUSER  ");
    // Marked before the callers are placed, so their probes pass over reusable records.
    taken[static_cast<size_t>(r)] = true;
  }
  for (const auto& u : users) {
    const int r = placeUser(u.name, recordCount, taken);
    taken[static_cast<size_t>(r)] = true;
    std::string& rec = records[static_cast<size_t>(r)];
    put(rec, 1, 31, u.name);
    putInt16(rec, 46, u.level);
    putInt16(rec, 48, u.stat1);
    putInt16(rec, 50, u.lastRead);
    put(rec, 63, 24, u.city);
    // Four bytes replace four, which keeps the record at 128; 10 is stored as 00 00 20 84.
    rec.replace(97, 4, toMbf(u.stat2));
    rec.replace(101, 4, toMbf(u.stat4));
    put(rec, 106, 8, u.lastCall);
    putInt16(rec, 122, u.stat3);
    putInt16(rec, 124, u.stat5);
  }
  std::string file;
  for (size_t r = 1; r < records.size(); ++r) file += records[r];
  writeFile(hostPath, file);
}

}  // namespace volmar
