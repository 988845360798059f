/*
 * Checks how text files are split into lines and how written lines reach a file. The reader is run
 * over one table of inputs in three reading modes and with several read sizes, and the table is
 * also held against a separate reference rule, so the results may depend neither on the mode nor
 * on where a read ends. Further tests cover the bytes kept from a Ctrl-Z on and errors from the
 * input. The writer is checked through an output that records what it receives, and the last test
 * walks real files byte by byte.
 */
#include "system/text_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/corpus.h"
#include "support/line_rule.h"
#include "support/memory_input.h"
#include "support/temp_dir.h"
#include "system/posix_files.h"
#include "system/run_error.h"

namespace tovask {
namespace {

using testing::MemoryInput;

// Text lines and text views are both cut at the length limit and differ in how they are handed
// over, as a string or as a view; whole lines are not cut.
enum class Reading { kTextLines, kWholeLines, kTextViews };

// Reads `bytes` to the end in one mode, with `chunk` as the read size of the input, and checks
// that the end is lasting.
std::vector<std::string> read_lines(const std::string& bytes, std::size_t chunk, Reading how) {
  TextReader reader(std::make_unique<MemoryInput>(bytes, chunk));
  std::vector<std::string> lines;
  std::string line;
  std::string_view view;
  while (how == Reading::kTextViews   ? reader.next_text_line(view)
         : how == Reading::kTextLines ? reader.read_text_line(line)
                                      : reader.read_whole_line(line)) {
    // A view does not own its bytes, so it is copied before the next call can change what lies
    // under it.
    lines.push_back(how == Reading::kTextViews ? std::string(view) : line);
  }
  if (how == Reading::kTextViews) {
    EXPECT_FALSE(reader.next_text_line(view));
  }
  // The end stays the end.
  EXPECT_FALSE(reader.read_text_line(line));
  // A read that fails must also clear the string, or the caller would find the last line in it
  // again.
  EXPECT_TRUE(line.empty());
  return lines;
}

// Small chunks put every byte of a line end on a buffer boundary somewhere; 1 << 20 is one
// read for the whole input.
const std::vector<std::size_t> kChunks = {1, 2, 3, 5, 7, std::size_t{1} << 20};

// The two expectations differ only where a line is longer than 255 characters.
struct LineCase {
  std::string what;
  std::string bytes;
  std::vector<std::string> text_lines;   // read_text_line
  std::vector<std::string> whole_lines;  // read_whole_line
};

// The rule behind the table: a CR together with all LFs right after it is one line end, a LF
// without a CR before it is one line end by itself, and a Ctrl-Z ends the text. Thus "\r\n\n\n"
// ends one line, but "\n\r" ends two.
std::vector<LineCase> line_cases() {
  // The length limit is 255. A line end right after the 255th character belongs to that piece and
  // adds no empty line; 300 characters give pieces of 255 and 45.
  const std::string a255(255, 'a');
  const std::string b45(45, 'b');
  const std::string c510(510, 'c');
  const std::string z = "\x1A";
  // The code page case gives its lengths, 7 and 5, because it holds a zero byte at which a plain C
  // string would stop.
  return {
      {"empty file", "", {}, {}},
      {"only Ctrl-Z", z, {}, {}},
      {"CR LF", "one\r\ntwo\r\n", {"one", "two"}, {"one", "two"}},
      {"CR LF LF LF", "one\r\n\n\ntwo\r\n", {"one", "two"}, {"one", "two"}},
      {"CR alone", "one\rtwo\r", {"one", "two"}, {"one", "two"}},
      {"LF alone ends a line", "one\ntwo\n", {"one", "two"}, {"one", "two"}},
      {"LF LF is an empty line between", "A\n\nB", {"A", "", "B"}, {"A", "", "B"}},
      {"only LFs", "\n\n", {"", ""}, {"", ""}},
      {"LF then CR are two line ends", "one\n\rtwo", {"one", "", "two"}, {"one", "", "two"}},
      {"LF then CR LF LF", "one\n\r\n\ntwo", {"one", "", "two"}, {"one", "", "two"}},
      {"mixed line ends", "a\r\nb\nc\rd", {"a", "b", "c", "d"}, {"a", "b", "c", "d"}},
      {"final line without CR", "one\r\ntwo", {"one", "two"}, {"one", "two"}},
      {"CR CR", "abc\r\r", {"abc", ""}, {"abc", ""}},
      {"empty lines", "\r\n\r\nx\r\n", {"", "", "x"}, {"", "", "x"}},
      {"255 then CR LF", a255 + "\r\nnext\r\n", {a255, "next"}, {a255, "next"}},
      {"CR at position 256", a255 + "\rnext", {a255, "next"}, {a255, "next"}},
      {"255 then CR LF at the end", a255 + "\r\n", {a255}, {a255}},
      {"256 then CR", a255 + "x\r", {a255, "x"}, {a255 + "x"}},
      {"300 characters", a255 + b45 + "\r\n", {a255, b45}, {a255 + b45}},
      {"LF after the 255th", a255 + "\nb\r\n", {a255, "b"}, {a255, "b"}},
      {"LF LF after the 255th", a255 + "\n\nb", {a255, "", "b"}, {a255, "", "b"}},
      {"LF after the 256th", a255 + "x\nb", {a255, "x", "b"}, {a255 + "x", "b"}},
      {"510 in LF lines",
       c510 + "\n" + c510 + "\n",
       {c510.substr(0, 255), c510.substr(255), c510.substr(0, 255), c510.substr(255)},
       {c510, c510}},
      {"510 without line end", c510, {c510.substr(0, 255), c510.substr(255)}, {c510}},
      {"Ctrl-Z mid line", "one\r\ntwo" + z + "three\r\n", {"one", "two"}, {"one", "two"}},
      {"Ctrl-Z after CR", "one\r" + z + "two", {"one"}, {"one"}},
      {"Ctrl-Z in the LFs", "one\r\n" + z + "\n", {"one"}, {"one"}},
      {"Ctrl-Z after LF", "one\n" + z + "two\n", {"one"}, {"one"}},
      {"Ctrl-Z after 255", a255 + z + "x", {a255}, {a255}},
      {"Ctrl-Z first", z + "one\r\n", {}, {}},
      {"code page 437 and control bytes",
       std::string("\x84\xFE\xFF\x00\x1B\r\n", 7),
       {std::string("\x84\xFE\xFF\x00\x1B", 5)},
       {std::string("\x84\xFE\xFF\x00\x1B", 5)}},
  };
}

TEST(TextReaderTest, ReadTextLineByTheBoardsRule) {
  for (const auto& c : line_cases()) {
    // The byte-by-byte reference that the fuzz target holds the reader to agrees with the table.
    EXPECT_EQ(testing::rule_lines(c.bytes), c.text_lines) << c.what << " (reference)";
    // With npos as the limit the reference never cuts a line, so it gives the whole lines too.
    EXPECT_EQ(testing::rule_lines(c.bytes, std::string::npos), c.whole_lines)
        << c.what << " (reference, whole lines)";
    for (std::size_t chunk : kChunks) {
      SCOPED_TRACE(c.what + ", chunk " + std::to_string(chunk));
      EXPECT_EQ(read_lines(c.bytes, chunk, Reading::kTextLines), c.text_lines);
      EXPECT_EQ(read_lines(c.bytes, chunk, Reading::kTextViews), c.text_lines);
    }
  }
}

TEST(TextReaderTest, ReadWholeLineHasNoLengthLimit) {
  for (const auto& c : line_cases()) {
    for (std::size_t chunk : kChunks) {
      SCOPED_TRACE(c.what + ", chunk " + std::to_string(chunk));
      // The 300-character case, for one, must come back here as a single line.
      EXPECT_EQ(read_lines(c.bytes, chunk, Reading::kWholeLines), c.whole_lines);
    }
  }
}

TEST(TextReaderTest, LongLinesAcrossTheReadBuffer) {
  // Longer than the reader's 256 KiB buffer, with line ends scattered over its boundary.
  std::string bytes;
  std::vector<std::string> whole;
  // Lengths run from 0 to 699, so empty lines, short ones and ones cut into three pieces all
  // occur. Each third line ends in CR LF LF, the others in CR alone. No line starts with a LF,
  // which would be taken into the line end before it.
  for (int i = 0; bytes.size() < 600000; ++i) {
    std::string line(static_cast<std::size_t>(i * 37 % 700), static_cast<char>('A' + i % 26));
    whole.push_back(line);
    bytes += line + (i % 3 == 0 ? "\r\n\n" : "\r");
  }
  std::vector<std::string> split;
  for (const auto& line : whole) {
    std::size_t at = 0;
    // The body runs at least once, so an empty line gives one empty piece. A line of 600 gives
    // 255, 255 and 90; one of exactly 255 gives a single piece.
    do {
      split.push_back(line.substr(at, kMaxLineLength));
      at += kMaxLineLength;
    } while (at < line.size());
  }
  EXPECT_EQ(read_lines(bytes, std::size_t{1} << 20, Reading::kWholeLines), whole);
  EXPECT_EQ(read_lines(bytes, std::size_t{1} << 20, Reading::kTextLines), split);
  // Reads of 4093 bytes do not divide the buffer size evenly, so they end at other places than the
  // buffer does.
  EXPECT_EQ(read_lines(bytes, 4093, Reading::kTextLines), split);
  EXPECT_EQ(read_lines(bytes, std::size_t{1} << 20, Reading::kTextViews), split);
  EXPECT_EQ(read_lines(bytes, 4093, Reading::kTextViews), split);
}

// What a rewrite writes back after its lines: from a Ctrl-Z that is not the last byte on.
TEST(TextReaderTest, BytesFromTheCtrlZOnAreHandedOverWhenAsked) {
  // More than one read buffer after the Ctrl-Z, with line ends and Ctrl-Z bytes among them.
  std::string long_tail = "\x1A";
  for (int i = 0; long_tail.size() < 150000; ++i) {
    long_tail += "SAUCE00 " + std::to_string(i) + (i % 5 == 0 ? "\x1A" : "\r\n");
  }
  // One Ctrl-Z, 7 characters and 121 blanks: 129 bytes, of which 128 follow the Ctrl-Z.
  const std::string sauce = "\x1ASAUCE00" + std::string(121, '\x20');
  struct Case {
    std::string what;
    std::string bytes;
    std::string after;
  };
  // `after` starts with the Ctrl-Z itself. It is empty when the Ctrl-Z is the last byte, as
  // nothing follows that would need keeping.
  const std::vector<Case> cases = {
      {"no Ctrl-Z", "one\r\ntwo", ""},
      {"empty file", "", ""},
      {"Ctrl-Z as the last byte", "one\r\n\x1A", ""},
      {"Ctrl-Z alone", "\x1A", ""},
      {"an entry after a stray Ctrl-Z", "one\r\n\x1ATWO.ZIP  1\r\n", "\x1ATWO.ZIP  1\r\n"},
      {"a Ctrl-Z inside the last line", "one\r\ntw\x1Ao", "\x1Ao"},
      {"two Ctrl-Z", "one\x1A\x1A", "\x1A\x1A"},
      {"a 128-byte trailer", "one\r\n" + sauce, sauce},
      {"a long tail", "one\r\n" + long_tail, long_tail},
  };
  ASSERT_EQ(sauce.size(), 129u);
  for (const auto& c : cases) {
    for (std::size_t chunk : kChunks) {
      for (Reading how : {Reading::kTextLines, Reading::kWholeLines}) {
        SCOPED_TRACE(c.what + ", chunk " + std::to_string(chunk));
        TextReader reader(std::make_unique<MemoryInput>(c.bytes, chunk));
        std::string line;
        std::vector<std::string> lines;
        // The lines are read to their end first; only then does the reader stand at the Ctrl-Z.
        while (how == Reading::kTextLines ? reader.read_text_line(line)
                                          : reader.read_whole_line(line)) {
          lines.push_back(line);
        }
        EXPECT_EQ(lines,
                  testing::rule_lines(
                      c.bytes, how == Reading::kTextLines ? kMaxLineLength : std::string::npos));
        // Compared as a plain condition, so that a failure does not print a tail of 150000 bytes.
        EXPECT_TRUE(reader.read_after_ctrl_z() == c.after);
        // The bytes are handed over once; asking again gives nothing.
        EXPECT_EQ(reader.read_after_ctrl_z(), "");
      }
    }
  }
}

TEST(TextReaderTest, ReadErrorsPassThrough) {
  // Fails on the first read, before any byte has arrived.
  class FailingInput : public MemoryInput {
   public:
    FailingInput() : MemoryInput("", 1) {}
    std::size_t read(char*, std::size_t) override {
      throw RunError(kDeviceIoError, "Device I/O error", "X");
    }
  };
  TextReader reader(std::make_unique<FailingInput>());
  std::string line;
  try {
    // The error must reach the caller with its number; taken for the end of the file, it would
    // look like an empty one.
    reader.read_text_line(line);
    FAIL() << "no error";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number(), kDeviceIoError);
  }
}

// Records what reaches the file, and whether it was closed.
class RecordingOutput : public OutputFile {
 public:
  // Keeps references to the test's own variables: the writer owns this object, so what it recorded
  // must outlive it. Both variables have to be declared before the writer.
  RecordingOutput(std::string& content, bool& closed) : content_(content), closed_(closed) {}
  void write(std::string_view bytes) override { content_.append(bytes); }
  void close() override { closed_ = true; }
  const FileName& name() const override { return name_; }

 private:
  std::string& content_;
  bool& closed_;
  FileName name_{"FILELIST.LST", "/tmp/FILELIST.LST"};
};

TEST(TextWriterTest, ContentReachesTheFileOnFlushCloseAndDestruction) {
  std::string content;
  bool closed = false;
  {
    TextWriter writer(std::make_unique<RecordingOutput>(content, closed));
    EXPECT_EQ(writer.name().dos, "FILELIST.LST");
    writer.write("head");
    writer.end_line();
    writer.flush();
    // Looked at while the writer is still open, so only the flush can be relied on to have brought
    // the text here.
    EXPECT_EQ(content, "head\r\n");
    writer.write_line("body");
    // The count includes line ends and needs no flush: 4 + 2 for "head" and 4 + 2 for "body".
    EXPECT_EQ(writer.bytes_written(), 12u);
  }
  EXPECT_EQ(content, "head\r\nbody\r\n");
  // Destruction hands over the remaining text but does not call close on the output; a caller that
  // needs the close must ask for it.
  EXPECT_FALSE(closed);

  std::string closed_content;
  TextWriter writer(std::make_unique<RecordingOutput>(closed_content, closed));
  writer.write("tail");
  writer.close();
  EXPECT_TRUE(closed);
  EXPECT_FALSE(writer.is_open());
  EXPECT_EQ(closed_content, "tail");
  // The count can still be read after the close.
  EXPECT_EQ(writer.bytes_written(), 4u);
}

TEST(TextWriterTest, LargeOutputArrivesWhole) {
  std::string content;
  bool closed = false;
  std::string expected;
  {
    TextWriter writer(std::make_unique<RecordingOutput>(content, closed));
    // About 229,000 bytes, written without a single flush by the test.
    for (int i = 0; i < 20000; ++i) {
      std::string line = "line " + std::to_string(i);
      writer.write_line(line);
      expected += line + "\r\n";
    }
    EXPECT_EQ(writer.bytes_written(), expected.size());
    // How much has arrived by now is left open, but it must be the beginning of the text, without
    // a gap or a change of order.
    EXPECT_TRUE(expected.starts_with(content));
  }
  EXPECT_EQ(content, expected);
}

// Real FILES.BBS files read through the real file system (CR LF and LF-only ones): every byte
// up to a Ctrl-Z is accounted for by the lines and their line ends.
TEST(TextReaderCorpusTest, RealFilesBbsReadCompletely) {
  const std::filesystem::path corpus = testing::corpus_directory();
  // Without the corpus the test is skipped, not failed.
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus";
  PosixFileSystem files(corpus.string());
  // The manifest's "lines" column, by file name.
  std::map<std::string, long> noted_lines;
  if (std::filesystem::exists(corpus / "MANIFEST.tsv")) {
    std::istringstream manifest(testing::read_file(corpus / "MANIFEST.tsv"));
    std::string row;
    std::getline(manifest, row);  // the column names
    while (std::getline(manifest, row)) {
      std::vector<std::string> fields;
      std::istringstream cells(row);
      for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
      // The first column is the file name and the sixth the line count; a row with fewer columns
      // is passed over.
      if (fields.size() > 5) noted_lines[fields[0]] = std::stol(fields[5]);
    }
    EXPECT_FALSE(noted_lines.empty());
  }
  int checked = 0;
  for (const auto& item : std::filesystem::directory_iterator(corpus)) {
    std::string file_name = item.path().filename().string();
    if (item.path().extension() != ".BBS") continue;
    SCOPED_TRACE(file_name);
    std::string bytes = testing::read_file(item.path());
    // Without a Ctrl-Z, find returns npos and the whole text is kept.
    bytes = bytes.substr(0, bytes.find('\x1A'));

    // Opened through the file system class, while `bytes` was read directly, so the two ways are
    // held against each other.
    TextReader reader(files.open_read(file_name));
    std::string line;
    // The position in `bytes` up to which lines and line ends have been matched.
    std::size_t at = 0;
    bool consistent = true;
    while (consistent && reader.read_text_line(line)) {
      consistent = line.size() <= kMaxLineLength && bytes.compare(at, line.size(), line) == 0;
      at += line.size();
      // Steps over one line end by the reader's rule. A piece of full length may have none: in a
      // line of 300 the first piece stops at 255, no branch applies, and the next piece goes on
      // from there.
      if (at < bytes.size() && bytes[at] == '\r') {
        ++at;
        while (at < bytes.size() && bytes[at] == '\n') ++at;
      } else if (at < bytes.size() && bytes[at] == '\n') {
        ++at;  // a LF without a CR: one line end
      } else if (line.size() < kMaxLineLength) {
        consistent = at == bytes.size();  // only the last line may end without CR
      }
    }
    EXPECT_TRUE(consistent) << "at byte " << at;
    // Catches a reader that stops early, which the checks inside the loop would not notice.
    EXPECT_EQ(at, bytes.size());
    // As many whole lines as the corpus notes for the file, whatever its line ends.
    if (const auto noted = noted_lines.find(file_name); noted != noted_lines.end()) {
      // A second reader starts again from the top, since the first one has used up its input.
      TextReader whole(files.open_read(file_name));
      long count = 0;
      while (whole.read_whole_line(line)) ++count;
      EXPECT_EQ(count, noted->second);
    }
    ++checked;
  }
  // A corpus directory without a single .BBS file would otherwise pass with nothing checked.
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace tovask
