#include "models/webm_loudness.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/files.h"
#include "base/scratch_folder.h"
#include "sd_cli/media_files.h"

namespace {

std::vector<int16_t> Wave(int peak, size_t count) {
  std::vector<int16_t> samples;
  for (size_t i = 0; i < count; ++i) samples.push_back(static_cast<int16_t>(i % 4 == 1 ? peak : (i % 4 == 3 ? -peak / 2 : 0)));
  return samples;
}

std::vector<int16_t> Scaled(const std::vector<int16_t>& samples, double gain) {
  std::vector<int16_t> out;
  for (int16_t s : samples) out.push_back(static_cast<int16_t>(std::lround(s * gain)));
  return out;
}

}  // namespace

TEST(LoudenWebm, GainTable) {
  struct Case {
    const char* name;
    int peak;
    bool blockGroups;
    double gain;
  } cases[] = {
      {"a very quiet track is raised by the cap, not to the target", 100, false, 32.0},
      {"a quiet track is raised to the target peak", 2320, false, 10.0},
      {"sound in block groups is found too", 2320, true, 10.0},
      {"a track already near the target is left alone", 23000, false, 1.0},
      {"silence is left alone", 0, false, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WebmContent content;
    content.videoFrames = 3;
    content.samples = Wave(c.peak, 2000);
    content.soundInBlockGroups = c.blockGroups;
    std::string webm = MakeWebm(content);
    const std::string before = webm;
    EXPECT_DOUBLE_EQ(LoudenWebmBytes(webm), c.gain);
    if (c.gain == 1.0) {
      EXPECT_EQ(webm, before);
    } else {
      EXPECT_EQ(webm.size(), before.size());
      EXPECT_EQ(WebmSamples(webm), Scaled(content.samples, c.gain));
    }
  }
}

TEST(LoudenWebm, LeavesOtherFilesAlone) {
  WebmContent silentVideo;
  silentVideo.videoFrames = 4;
  std::string noSound = MakeWebm(silentVideo);
  EXPECT_DOUBLE_EQ(LoudenWebmBytes(noSound), 1.0);

  // A compressed sound track's bytes are not samples.
  WebmContent content;
  content.samples = Wave(100, 400);
  std::string compressed = MakeWebm(content);
  const size_t codec = compressed.find("A_PCM/INT/LIT");
  ASSERT_NE(codec, std::string::npos);
  compressed.replace(codec, 13, "A_OPUS\0\0\0\0\0\0\0", 13);
  const std::string before = compressed;
  EXPECT_DOUBLE_EQ(LoudenWebmBytes(compressed), 1.0);
  EXPECT_EQ(compressed, before);

  std::string tiny = "\x1a\x45\xdf\xa3";
  EXPECT_DOUBLE_EQ(LoudenWebmBytes(tiny), 1.0);
  // A cut-off file is walked as far as it goes without reading past its end.
  std::string cut = MakeWebm(content).substr(0, 120);
  (void)LoudenWebmBytes(cut);
  EXPECT_EQ(cut.size(), 120u);
}

TEST(LoudenWebm, RewritesTheFile) {
  ScratchFolder folder;
  const std::string path = JoinPath(folder.path(), "clip.webm");
  WebmContent content;
  content.samples = Wave(1160, 800);
  ASSERT_TRUE(WriteFileAtomic(path, MakeWebm(content)).ok());
  EXPECT_DOUBLE_EQ(LoudenWebm(path), 20.0);
  Result<std::string> written = ReadFileBytes(path);
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(WebmSamples(*written), Scaled(content.samples, 20.0));
  EXPECT_DOUBLE_EQ(LoudenWebm(JoinPath(folder.path(), "missing.webm")), 1.0);
}
