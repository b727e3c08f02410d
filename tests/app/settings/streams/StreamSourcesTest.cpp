// Stream sources in the settings file and "quorvex config streams".
#include "app/settings/StreamSources.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/settings/ConfigCommand.h"
#include "app/settings/Settings.h"
#include "app/settings/StreamSourceDrivers.h"
#include "tests/support/TestSupport.h"

namespace {

class StreamSourcesTest : public ::testing::Test {
  protected:
    qvtest::TempDir dir_;
    std::string file_ = dir_.File("Quorvex.ini");
    std::pair<int, std::string> Config(const std::vector<std::string>& args) {
        std::ostringstream out, err;
        const int code = RunConfigCommand(args, dir_.Path() + "/", out, err);
        return {code, code ? err.str() : out.str()};
    }
};

// Saved sources read back after the other sections; a shorter list leaves no removed URL, and
// damaged entries are skipped.
TEST_F(StreamSourcesTest, SavedSourcesReadBackAndDamagedOnesAreSkipped) {
    ASSERT_EQ(SaveBasicSettings(file_, BasicSettings{}), 1);
    const std::string before = qvtest::ReadFile(file_);
    const std::vector<StreamSource> sources = {{"玄関", "rtsp://a:TopSecret@h/1"}, {"C", "/c.mp4"}};
    ASSERT_TRUE(SaveStreamSources(file_, sources));
    EXPECT_EQ(LoadStreamSources(file_), sources);
    EXPECT_EQ(qvtest::ReadFile(file_).rfind(
                  before + "[StreamSources]\r\nCount=2\r\nName0=\x8c\xba\x8a\xd6\r\n", 0),
              0u);
    ASSERT_TRUE(SaveStreamSources(file_, {{"A", "rtsp://a/1"}}));
    EXPECT_EQ(qvtest::ReadFile(file_).find("TopSecret"), std::string::npos);
    std::string text = "[StreamSources]\r\nCount=99\r\nName1=NoUrl\r\nName2=\r\nUrl2=rtsp://c\r\n";
    for (int i = 3; i < 10; ++i)
        text += "Name" + std::to_string(i) + "=S\r\nUrl" + std::to_string(i) + "=r\r\n";
    qvtest::WriteFile(file_, text);
    EXPECT_EQ(LoadStreamSources(file_).size(), kMaxStreamSources - 3u);  // 3..9
    qvtest::WriteFile(file_, "[StreamSources]\r\nCount=-3\r\nName0=A\r\nUrl0=rtsp://a\r\n");
    EXPECT_TRUE(LoadStreamSources(file_).empty());
}

TEST_F(StreamSourcesTest, RefusesWhatTheFileCannotKeep) {
    using P = StreamSourceProblem;
    std::vector<StreamSource> full;
    for (int i = 0; i < kMaxStreamSources; ++i) full.push_back({"S" + std::to_string(i), "r://s"});
    const std::tuple<StreamSource, size_t, P> cases[] = {
        {{"Gate", "rtsp://g/1"}, 1, P::None},
        {{"", "rtsp://g"}, 1, P::EmptyName},
        {{"Gate", ""}, 1, P::EmptyUrl},
        {{"S0", "rtsp://other"}, 1, P::DuplicateName},
        {{"Gate", "rtsp://g/a\nb"}, 1, P::LineBreak},
        {{"Gate", "http://g/x;y"}, 1, P::Semicolon},
        {{"Gate 🎥", "rtsp://g"}, 1, P::NotShiftJis},
        {{"Gate", "rtsp://g/" + std::string(246, 'a')}, 1, P::None},  // 255 bytes
        {{"Gate", "rtsp://g/" + std::string(247, 'a')}, 1, P::TooLong},
        {{std::string(128, 'x') + "あ", "rtsp://g"}, 1, P::None},
        {{"Eleventh", "rtsp://s"}, full.size(), P::TooMany}};
    for (const auto& [source, existing, problem] : cases)
        EXPECT_EQ(CheckNewStreamSource(source, {full.begin(), full.begin() + existing}), problem)
            << source.Name;
}

TEST_F(StreamSourcesTest, ConfigStreamsNeverShowsAPassword) {
    EXPECT_EQ(Config({"streams", "add", "Porch", "rtsp://admin:hunter2@10.0.0.5/live"}).first, 0);
    EXPECT_EQ(Config({"streams", "add", "Clip", "/srv/clip.mp4"}).first, 0);
    EXPECT_EQ(Config({"streams", "list"}).second,
              "Porch\trtsp://***@10.0.0.5/live\nClip\t/srv/clip.mp4\n");
    for (std::vector<std::string> refused :
         {std::vector<std::string>{"streams", "add", "X", "http://a;b"},
          {"streams", "add", "Porch", "rtsp://x"},
          {"streams", "add", "N"},
          {"streams", "frobnicate"},
          {"streams"},
          {"streams", "remove", "Nope"}})
        EXPECT_EQ(Config(refused).first, 2);
    EXPECT_EQ(Config({"streams", "remove", "Porch"}).first, 0);
    EXPECT_EQ(Config({"streams", "list"}).second, "Clip\t/srv/clip.mp4\n");
    EXPECT_EQ(qvtest::ReadFile(file_).find("hunter2"), std::string::npos);
    // As device entries: at most ten, named, without the password.
    const auto entries =
        StreamDriverEntries(std::vector<StreamSource>(12, {"Cam", "rtsp://u:pw@h/"}));
    ASSERT_EQ(entries.size(), static_cast<size_t>(kMaxStreamSources));
    EXPECT_EQ(entries[3].description + " " + entries[3].version, "Cam rtsp://***@h/");
    EXPECT_NE(entries[3].create(), nullptr);
}

}  // namespace
