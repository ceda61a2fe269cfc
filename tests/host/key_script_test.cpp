/*
 * Checks how a key script's text becomes a timed list of keys, and which error a bad script gives.
 * Most tests go through parse(), which expects success and collects what the script's reader hands
 * out one entry at a time; the error cases call parse_key_script directly. Times are absolute from
 * the script's start, so the tests compare the differences between neighbouring entries. A script
 * beginning with @ names a file whose contents are read in its place.
 */
#include "platform/host/key_script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace {

using host::ScriptKey;

// The script's keys as it gives them back.
std::vector<ScriptKey> parse(const std::string& text) {
  // Must outlive the reader taken from it below, so the entries are copied out before it goes.
  host::KeyScript script;
  std::string error;
  EXPECT_TRUE(host::parse_key_script(text, &script, &error)) << error;
  std::vector<ScriptKey> keys;
  for (host::KeyScript::Reader r = script.reader(); !r.done();) keys.push_back(r.next());
  return keys;
}

TEST(KeyScript, PressesFollowFiftyMillisecondsApartUnlessAWaitStandsBetween) {
  // A wait replaces the usual 50 ms gap instead of adding to it: D comes at 50 ms, G at 2050, g at
  // 2100 and Esc at 2350.
  auto keys = parse("D +2s G g +250ms <Esc>");
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[0].at, 50 * pc::NS_PER_MS);
  EXPECT_EQ(keys[0].character, 'D');
  EXPECT_EQ(keys[1].at, keys[0].at + 2 * pc::NS_PER_S);
  EXPECT_EQ(keys[2].at, keys[1].at + 50 * pc::NS_PER_MS);
  EXPECT_EQ(keys[3].at, keys[2].at + 250 * pc::NS_PER_MS);
  EXPECT_EQ(keys[3].character, 27);
}

TEST(KeyScript, NamedKeysTextRepeatsAndBreak) {
  // Nine entries: four named keys, three typed characters, one x and the break. The repeat is a
  // single entry with a count of 5, while quoted text gives an entry for each character, its space
  // included.
  auto keys = parse("<PgUp> <C-Left> <S-Right> <C-Enter> \"a b\" x*5 <Break>");
  ASSERT_EQ(keys.size(), 9u);
  EXPECT_EQ(keys[0].scan, 73);
  EXPECT_EQ(keys[0].character, 0);
  EXPECT_EQ(keys[1].scan, 115);
  EXPECT_EQ(keys[2].scan, 77);
  EXPECT_EQ(keys[2].shift, 0x02);
  EXPECT_EQ(keys[3].character, 10);
  EXPECT_EQ(keys[4].character, 'a');
  EXPECT_EQ(keys[5].character, ' ');
  EXPECT_EQ(keys[6].character, 'b');
  EXPECT_EQ(keys[5].at - keys[4].at, 50 * pc::NS_PER_MS) << "typed text goes at a person's pace";
  EXPECT_EQ(keys[7].character, 'x');
  EXPECT_EQ(keys[7].count, 5);
  EXPECT_FALSE(keys[7].brk);
  EXPECT_TRUE(keys[8].brk);
}

TEST(KeyScript, SingleCharactersThatLookLikeSyntax) {
  // Standing alone, the signs that open a wait, a repeat, a key name or a text are plain keys.
  auto keys = parse("+ * < \" <Break>");
  ASSERT_EQ(keys.size(), 5u);
  EXPECT_EQ(keys[0].character, '+');
  EXPECT_EQ(keys[1].character, '*');
  EXPECT_EQ(keys[2].character, '<');
  EXPECT_EQ(keys[3].character, '"');
  EXPECT_TRUE(keys[4].brk);
}

TEST(KeyScript, ErrorsNameTheProblem) {
  // "+nans" and "+infs" are nan and inf followed by the unit s, which a floating-point parser may
  // accept as numbers. The count 4294967297 is 2^32 + 1 and would wrap to a valid 1 in 32 bits;
  // the longer one does not fit 64 bits either. /dev/zero never ends, so reading has to stop at
  // the size limit.
  const struct {
    const char* script;
    const char* message_part;
  } cases[] = {
      {"<NoSuchKey>", "unknown key name <NoSuchKey>"},
      {"+2x", "bad wait +2x"},
      {"+ms", "bad wait +ms"},
      {"+nans", "bad wait +nans"},
      {"+infs", "bad wait +infs"},
      {"+1e12s", "bad wait +1e12s"},
      {"+9e9s +9e9s", "bad wait +9e9s"},
      {"+2e9s x +2e9s", "bad wait +2e9s"},
      {"Hello", "cannot read Hello"},
      {"\"open", "unterminated text"},
      {"a*99", "bad repeat count"},
      {"a*4294967297", "bad repeat count"},
      {"a*99999999999999999999", "bad repeat count"},
      {"@/nonexistent/keys.txt", "cannot read key script file /nonexistent/keys.txt: No such file or directory"},
      {"@/", "cannot read key script file /: Is a directory"},
      {"@/dev/zero", "cannot read key script file /dev/zero: larger than 16 MB"},
  };
  for (const auto& c : cases) {
    host::KeyScript keys;
    std::string error;
    EXPECT_FALSE(host::parse_key_script(c.script, &keys, &error)) << c.script;
    EXPECT_NE(error.find(c.message_part), std::string::npos) << c.script << ": " << error;
  }
}

TEST(KeyScript, AClosingWaitIsTheScriptsLastEntryAndPressesNothing) {
  auto keys = parse("D +2s");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[1].at, keys[0].at + 2 * pc::NS_PER_S);
  // A count of 0 marks an entry that only carries a time. It keeps the two seconds after the last
  // press, and without a closing wait there is no such entry.
  EXPECT_EQ(keys[1].count, 0);
  EXPECT_FALSE(keys[1].brk);
  EXPECT_EQ(parse("D").size(), 1u);
}

TEST(KeyScript, ReadsAScriptFromAFile) {
  std::string path = testing::TempDir() + "keys.txt";
  // The stream is a temporary, so the file is flushed and closed before parse() reads it. Line
  // ends separate entries just as spaces do.
  std::ofstream(path) << "D\n+1s\nG <Esc>\n";
  auto keys = parse("@" + path);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[1].at, keys[0].at + pc::NS_PER_S);
  std::remove(path.c_str());
}

TEST(KeyScript, AFileSavedWithAByteOrderMarkAndCrLfReadsAsWithout) {
  std::string path = testing::TempDir() + "keys-bom.txt";
  // The literal is split because a D straight after \xBF would be read as another hex digit.
  // Binary mode keeps the line ends exactly as given.
  std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBF" "D\r\n+1s\r\nG <Esc>\r\n";
  auto keys = parse("@" + path);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].character, 'D');
  EXPECT_EQ(keys[1].at, keys[0].at + pc::NS_PER_S);
  std::remove(path.c_str());
}

}  // namespace
