/*
 * Checks that a reader's long To, From and Subject lines are taken out of a reply's text, and that
 * the writer's own lines of the same look stay. The first test runs a table of headers and texts
 * through withoutReaderHeaderLines; the second checks padding and unended lines byte for byte. The
 * third runs takeReaderHeaderLines on a whole reply and compares its fields, text and header
 * block. Texts and header fields come from two small builders, so the tables can be written as
 * plain lines and values.
 */
#include "door/reply/readerheaders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/reply_value.h"

namespace volmar {
namespace {

// Lines ended by 0xE3, blank padded to whole blocks, as readers write text.
std::string blocks(const std::vector<std::string>& lines) {
  std::string t;
  for (const auto& l : lines) t += l + "\xE3";
  // Rounds up to whole blocks: "Hi." and its line end are 4 bytes and become 128, while a text of
  // exactly 128 stays so. No lines at all give "", not a block of blanks, which is what a reply
  // with nothing left must compare equal to.
  if (!t.empty()) t.resize((t.size() + 127) / 128 * 128, ' ');
  return t;
}

// Cuts or pads to exactly 25 characters, so field("") is 25 blanks, an empty field. Cases where a
// field is kept expect this padded form, and cases where a long line was taken expect the full
// value without padding.
std::string field(const std::string& value) {
  std::string f = value.substr(0, 25);
  f.resize(25, ' ');
  return f;
}

// 38 characters; the header field holds "Bartholomew Fitzgerald-Wo".
const std::string kLongTo = "Bartholomew Fitzgerald-Worthington III";
// 62 characters; the header field holds "A rather long subject lin".
const std::string kLongSubject = "A rather long subject line that exceeds twenty-five characters";

struct Case {
  const char* what;
  ReplyHeaderFields header;
  std::vector<std::string> lines;
  // Expected: the fields entered and the lines left of the text.
  std::string to, subject;
  // Written as lines and put through blocks() before comparing. An empty list means no text at
  // all, whereas a list with one empty line would mean a whole block.
  std::vector<std::string> entered;
};

TEST(ReaderHeaderLines, TakenOutOnlyWhereAReaderWritesThem) {
  const ReplyHeaderFields plain{field("ALL"), field("JOHN SMITH"), field("Hello")};
  const ReplyHeaderFields longTo{field(kLongTo), field("JOHN SMITH"), field("Hello")};
  const ReplyHeaderFields longSubject{field("ALL"), field("JOHN SMITH"), field(kLongSubject)};
  // All three fields are cut here, the sender to "John Smith of the Long Su", so a line for each
  // can match in whatever order it comes.
  const ReplyHeaderFields both{field(kLongTo), field("John Smith of the Long Surname"), field(kLongSubject)};
  // The sender field holds "Somebody Else With A Long", the first 25 characters of the From line
  // in its case. That line is therefore removed, but to and subject must come out as the header
  // had them.
  const ReplyHeaderFields forged{field("ALL"), field("Somebody Else With A Long Name"), field("Hello")};
  // Short fields that a memo line may begin with. "All members of the sailing club" starts with
  // "All", but its first 25 characters are "All members of the sailin", which is not what the
  // field holds, so the line stays.
  const ReplyHeaderFields meeting{field("All"), field("JOHN SMITH"), field("Meeting")};
  // The boundary: 25 characters fit the field uncut, so a line with this value is the writer's
  // although it equals the field.
  const std::string k25 = "Exactly twenty-five chars";
  const ReplyHeaderFields exactly25{field("ALL"), field("JOHN SMITH"), field(k25)};
  // Its 25th character is a blank; this reader pads the cut field with NULs.
  const std::string kSubjectBlankAt25 = "Notes from the town hall meeting of May";
  std::string nulPadded = "Notes from the town hall";
  // The field is 24 characters and a NUL, while the subject's first 25 are the same 24 and a
  // blank. They match only because blanks and NULs at the end of either are left out of the
  // comparison.
  nulPadded.resize(25, '\0');
  const ReplyHeaderFields cutAtBlank{field("ALL"), field("JOHN SMITH"), nulPadded};
  const std::vector<Case> cases = {
      {"no header lines", plain, {"Hi all.", "", "Bye."}, field("ALL"), field("Hello"), {"Hi all.", "", "Bye."}},
      {"To only", longTo, {"To: " + kLongTo, "", "Hi."}, kLongTo, field("Hello"), {"Hi."}},
      {"Subject only", longSubject, {"Subject: " + kLongSubject, "", "Hi."}, field("ALL"), kLongSubject, {"Hi."}},
      {"all three, in the reader's order",
       both,
       {"To: " + kLongTo, "From: John Smith of the Long Surname", "Subject: " + kLongSubject, "", "Hi.", ""},
       kLongTo,
       kLongSubject,
       {"Hi.", ""}},
      {"all three, another order", both,
       {"Subject: " + kLongSubject, "To: " + kLongTo, "From: John Smith of the Long Surname", "", "Hi."},
       kLongTo, kLongSubject, {"Hi."}},
      {"keys and values in another case", both,
       {"TO: BARTHOLOMEW FITZGERALD-WORTHINGTON III", "subject: " + kLongSubject, "", "Hi."},
       "BARTHOLOMEW FITZGERALD-WORTHINGTON III", kLongSubject, {"Hi."}},
      {"no empty line after them: the next line stays", longTo, {"To: " + kLongTo, "Hi.", "", "Bye."}, kLongTo,
       field("Hello"), {"Hi.", "", "Bye."}},
      {"only one empty line goes with them", longTo, {"To: " + kLongTo, "", "", "Hi."}, kLongTo, field("Hello"),
       {"", "Hi."}},
      {"a Subject line in the middle of the text", longSubject, {"Hi.", "Subject: " + kLongSubject, "", "Bye."},
       field("ALL"), field(kLongSubject), {"Hi.", "Subject: " + kLongSubject, "", "Bye."}},
      {"a Subject line after the reader's lines and their empty line", longTo,
       {"To: " + kLongTo, "", "Subject: Hello there, this is mine", "Hi."}, kLongTo, field("Hello"),
       {"Subject: Hello there, this is mine", "Hi."}},
      {"a From naming someone other than the header's", plain, {"From: The Sysop", "", "Hi."}, field("ALL"),
       field("Hello"), {"From: The Sysop", "", "Hi."}},
      {"a From matching a forged header: removed, changes nothing", forged,
       {"From: Somebody Else With A Long Name, Esq.", "", "Hi."}, field("ALL"), field("Hello"), {"Hi."}},
      {"a long To whose beginning differs from the header", longTo, {"To: Bartholomew Fitzroy", "", "Hi."},
       field(kLongTo), field("Hello"), {"To: Bartholomew Fitzroy", "", "Hi."}},
      {"a key twice: the second is the writer's", longTo, {"To: " + kLongTo, "To: " + kLongTo, "Hi."}, kLongTo,
       field("Hello"), {"To: " + kLongTo, "Hi."}},
      {"a non-matching line ends the reader's lines", both,
       {"To: " + kLongTo, "Subject: Something else entirely here", "", "Hi."}, kLongTo, field(kLongSubject),
       {"Subject: Something else entirely here", "", "Hi."}},
      {"an empty header field begins no value", {field("ALL"), field("JOHN SMITH"), field("")},
       {"Subject: My own first line", "", "Hi."}, field("ALL"), field(""),
       {"Subject: My own first line", "", "Hi."}},
      {"no blank after the colon is not the form", longTo, {"To:" + kLongTo, "", "Hi."}, field(kLongTo),
       field("Hello"), {"To:" + kLongTo, "", "Hi."}},
      {"two blanks after the colon is not how a reader writes it", longTo, {"To:  " + kLongTo, "", "Hi."},
       field(kLongTo), field("Hello"), {"To:  " + kLongTo, "", "Hi."}},
      {"nothing but the reader's lines", longTo, {"To: " + kLongTo, ""}, kLongTo, field("Hello"), {}},
      // A writer's own first lines in the forms a reader uses: the header's
      // field is not their first 25 characters cut, so they are text.
      {"a memo To of a message to All", meeting, {"To: All members of the club", "", "Hi."}, field("All"),
       field("Meeting"), {"To: All members of the club", "", "Hi."}},
      {"a memo To longer than 25 that begins with the To", meeting,
       {"To: All members of the sailing club", "", "Hi."}, field("All"), field("Meeting"),
       {"To: All members of the sailing club", "", "Hi."}},
      {"a memo Subject that begins with the Subject", meeting,
       {"Subject: Meeting of the club on Tuesday evening", "", "Hi."}, field("All"), field("Meeting"),
       {"Subject: Meeting of the club on Tuesday evening", "", "Hi."}},
      {"a memo From of exactly 25 that begins with the sender", meeting,
       {"From: John Smith, the treasurer", "", "Hi."}, field("All"), field("Meeting"),
       {"From: John Smith, the treasurer", "", "Hi."}},
      {"a value of exactly 25 that the field holds whole", exactly25, {"Subject: " + k25, "", "Hi."},
       field("ALL"), field(k25), {"Subject: " + k25, "", "Hi."}},
      {"a value longer than 25 whose first 25 differ from the field", longTo,
       {"To: Bartholomew Fitzgerald-Smythe and family", "", "Hi."}, field(kLongTo), field("Hello"),
       {"To: Bartholomew Fitzgerald-Smythe and family", "", "Hi."}},
      {"the reader's To, then the writer's memo From", longTo,
       {"To: " + kLongTo, "From: John Smith, treasurer of the club", "", "Hi."}, kLongTo, field("Hello"),
       {"From: John Smith, treasurer of the club", "", "Hi."}},
      {"a cut that ends in a blank, the field padded with NULs", cutAtBlank,
       {"Subject: " + kSubjectBlankAt25, "", "Hi."}, field("ALL"), kSubjectBlankAt25, {"Hi."}},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message; the EXPECT checks below don't stop the loop, so the
    // remaining cases still run.
    SCOPED_TRACE(c.what);
    const std::string text = blocks(c.lines);
    ReplyToEnter got = withoutReaderHeaderLines(c.header, text);
    EXPECT_EQ(got.to, c.to);
    EXPECT_EQ(got.subject, c.subject);
    EXPECT_EQ(got.text, blocks(c.entered));
    // The table needs no column for this flag: taking out a line changes the text, and a text with
    // nothing taken out must come back byte for byte.
    EXPECT_EQ(got.headerLinesRemoved, got.text != text);
  }
}

TEST(ReaderHeaderLines, TextAfterThemIsReblockedAndUntouchedTextIsKeptByteForByte) {
  const ReplyHeaderFields longTo{field(kLongTo), field("JOHN SMITH"), field("Hello")};
  // A text of two blocks that fits one once the To line is gone; NUL padding
  // of another reader counts as padding.
  std::string body(80, 'x');
  std::string text = "To: " + kLongTo + "\xE3\xE3" + body + "\xE3";
  // The lines come to 4 + 38 + 2 + 80 + 1 = 125 bytes, and the NULs fill them up to two blocks.
  // What is left is 81 bytes, so the result must be one block padded with blanks, with none of the
  // NULs kept.
  text.resize(256, '\0');
  ReplyToEnter got = withoutReaderHeaderLines(longTo, text);
  EXPECT_EQ(got.text, blocks({body}));

  // Without header lines, even NUL padding and a last line without its end
  // stay as they came.
  std::string untouched = "Hi." + std::string("\xE3") + "no end";
  untouched.resize(128, '\0');
  // The header's To is a cut one here, so a matching line would be taken; the text has none and
  // must not be padded anew.
  EXPECT_EQ(withoutReaderHeaderLines(longTo, untouched).text, untouched);

  // The reader's line as the text's only, unended line.
  std::string only = "To: " + kLongTo;
  // The 42 characters are followed by 86 blanks with no line end, so the padding runs on from the
  // value and has to be dropped from it.
  only.resize(128, ' ');
  got = withoutReaderHeaderLines(longTo, only);
  EXPECT_EQ(got.to, kLongTo);
  EXPECT_EQ(got.text, "");
}

// The step on a reply as read: the reader's long To and Subject go into its
// fields and its header block, cut to what they hold, and the block count
// follows the text that is left.
TEST(ReaderHeaderLines, TheStepPutsWhatTheyLeaveIntoTheReplyAndItsHeader) {
  const std::string body(100, 'x');
  replies::Reply written;
  written.to = kLongTo;
  written.subject = kLongSubject;
  written.lines = {"To: " + kLongTo, "Subject: " + kLongSubject, "", body, "Hi."};
  reply::Reply r = testing::replyValue(written);
  // The five lines with their ends are 43 + 72 + 1 + 101 + 4 = 221 bytes, hence two blocks. The
  // check on the block count below depends on starting from two, so the test stops here if that
  // doesn't hold.
  ASSERT_EQ(r.text.size(), 256u);
  // Kept as read, to build the expected header from.
  const reply::Reply read = r;
  takeReaderHeaderLines(r);
  EXPECT_TRUE(r.readerHeaderLines);
  EXPECT_EQ(r.text, blocks({body, "Hi."}));
  // The same name is cut twice: `to` gets 22 characters, "Bartholomew Fitzgerald", the width of
  // the host's To field, while `wholeTo` keeps the 25 of the reply header.
  EXPECT_EQ(r.to, kLongTo.substr(0, 22));
  EXPECT_EQ(r.wholeTo, kLongTo.substr(0, 25));
  EXPECT_EQ(r.subject, kLongSubject.substr(0, 25));
  EXPECT_EQ(r.from, read.from);
  // The count includes the header block: 105 bytes of text are left, which is one block, and the
  // header makes two.
  EXPECT_EQ(r.blocks, "2     ");
  std::string header = read.header;
  // Only To, Subject and the block count are replaced in the copy, so comparing the whole block
  // also shows that the sender and every other byte were left alone.
  header.replace(21, 25, kLongTo.substr(0, 25));
  header.replace(71, 25, kLongSubject.substr(0, 25));
  header.replace(116, 6, "2     ");
  EXPECT_EQ(r.header, header);

  // A To line whose value the header field does not begin: the writer's own
  // first line, and the reply stays as read.
  written.to = "ALL";
  // The Subject line still matches its field, but the To line before it doesn't match "ALL" and
  // ends the reader's lines, so neither is taken.
  reply::Reply own = testing::replyValue(written);
  const reply::Reply before = own;
  takeReaderHeaderLines(own);
  EXPECT_FALSE(own.readerHeaderLines);
  EXPECT_EQ(own.text, before.text);
  EXPECT_EQ(own.header, before.header);
  EXPECT_EQ(own.to + own.subject + own.blocks, before.to + before.subject + before.blocks);
}

}  // namespace
}  // namespace volmar
