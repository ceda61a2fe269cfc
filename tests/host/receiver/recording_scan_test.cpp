/*
 * Writes short WAV files of keypad digits and runs scan_recording() on them with real DTMF
 * receivers, checking the digits, times, length and error text it returns. One test reads a
 * complete file at another sample rate with two receivers; the other gives it a missing file and
 * one cut short, where what was heard before the failure must survive.
 */
#include "platform/host/receiver/recording_scan.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/receiver/dtmf_receiver.h"
#include "tests/support/recording.h"
#include "tests/support/temp_dir.h"

namespace {

using receiver::Heard;

std::string values(const std::vector<Heard>& heard) {
  std::string s;
  for (const Heard& h : heard) s += h.value;
  return s;
}

TEST(RecordingScan, FeedsEveryReceiverTheFileAtTheirRate) {
  test_support::TempDir dir;
  test_support::Recording r(44100);
  r.silence(0.5).digit('1', 0.1).silence(0.1).digit('5', 0.1).silence(0.1).digit('9', 0.1).silence(0.25);
  r.write("digits.wav");
  receiver::DtmfReceiver a, b;
  double reported = 0;
  receiver::ScanResult scan = receiver::scan_recording("digits.wav", {&a, &b}, [&](double s) { reported = s; });
  EXPECT_EQ(scan.error, "");
  EXPECT_NEAR(scan.seconds, 1.25, 1e-3);
  // The last progress report must equal the final length, so a caller's display ends at the full
  // time.
  EXPECT_EQ(reported, scan.seconds);
  ASSERT_EQ(scan.heard.size(), 2u);
  ASSERT_EQ(values(scan.heard[0]), "159");
  EXPECT_EQ(values(scan.heard[1]), "159");
  // Half a second of silence, then a digit every 0.2 s: 0.1 s of tone and 0.1 s of gap.
  const double starts[] = {0.5, 0.7, 0.9};
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(scan.heard[0][i].start, starts[i], 0.010);
}

TEST(RecordingScan, SaysWhyAFileCannotBeReadAndKeepsWhatCameBefore) {
  test_support::TempDir dir;
  receiver::DtmfReceiver rx;
  receiver::ScanResult missing = receiver::scan_recording("nothing.wav", {&rx});
  EXPECT_NE(missing.error.find("nothing.wav"), std::string::npos) << missing.error;
  // Even when the file cannot be opened, each receiver has its list, here an empty one.
  EXPECT_TRUE(missing.heard[0].empty());

  test_support::Recording r(8000);
  r.silence(0.3).digit('4', 0.1).silence(0.5).digit('8', 0.1).silence(0.5);
  r.write("cut.wav");
  // 44 bytes of header, then 8000 samples of two bytes. The '8' sounds from 0.9 to 1.0 s, so the
  // cut falls right at its end and it must be reported without any silence after it.
  std::filesystem::resize_file("cut.wav", 44 + 2 * 8000);  // one second of the 1.5 left
  receiver::DtmfReceiver cut;
  receiver::ScanResult scan = receiver::scan_recording("cut.wav", {&cut});
  EXPECT_NE(scan.error.find("ended early"), std::string::npos) << scan.error;
  EXPECT_EQ(values(scan.heard[0]), "48");
  EXPECT_NEAR(scan.seconds, 1.0, 1e-3);
}

}  // namespace
