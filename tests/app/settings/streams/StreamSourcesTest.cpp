// Stream sources in the settings file and "quorvex config streams".
#include "app/settings/StreamSources.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "app/settings/ConfigCommand.h"
#include "app/settings/IniFile.h"
#include "app/settings/Settings.h"
#include "platform/text/Text.h"
#include "tests/support/TestSupport.h"
#ifdef QV_HAVE_STREAM_DRIVER
#include "app/settings/StreamSourceDrivers.h"
#endif

namespace {

class StreamSourcesTest : public ::testing::Test {
  protected:
    qvtest::TempDir dir_;
    std::string home_ = dir_.Path() + "/";
    std::string file_ = home_ + "Quorvex.ini";

    struct Outcome {
        int Code;
        std::string Out;
        std::string Err;
    };
    Outcome Config(const std::vector<std::string>& args) {
        std::ostringstream out, err;
        const int code = RunConfigCommand(args, home_, out, err);
        return {code, out.str(), err.str()};
    }
};

TEST_F(StreamSourcesTest, SavedSourcesReadBackAndLeaveTheOtherSettingsAlone) {
    BasicSettings basic;
    basic.PreviewRate = 5;
    basic.DeviceName = "USB Camera";
    ASSERT_EQ(SaveBasicSettings(file_, basic), 1);
    const std::string before = qvtest::ReadFile(file_);

    const std::vector<StreamSource> sources = {
        {"玄関カメラ", "rtsp://admin:pw@192.168.1.20:554/stream1"},
        {"Garage", "http://cam.local/video.mjpg"},
        {"Clip", "/home/me/clip.mp4"}};
    ASSERT_TRUE(SaveStreamSources(file_, sources));
    EXPECT_EQ(LoadStreamSources(file_), sources);

    // A section of its own after the others, in Shift-JIS like the rest of the file.
    const std::string content = qvtest::ReadFile(file_);
    EXPECT_EQ(content.substr(0, before.size()), before);
    EXPECT_NE(content.find("[StreamSources]\r\nCount=3\r\nName0=" +
                           qv::text::Utf8ToCp932("玄関カメラ", nullptr) +
                           "\r\nUrl0=rtsp://admin:pw@192.168.1.20:554/stream1\r\n"),
              std::string::npos);
    // What the rest of the program reads is the same as without the section.
    BasicSettings read;
    LoadBasicSettings(file_, read);
    EXPECT_EQ(read.PreviewRate, 5);
    EXPECT_EQ(read.DeviceName, "USB Camera");
    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(StreamSourcesTest, AShorterListLeavesNoRemovedUrlBehind) {
    ASSERT_TRUE(SaveStreamSources(
        file_, {{"A", "rtsp://a/1"}, {"B", "rtsp://b/1"}, {"C", "rtsp://root:TopSecret@c/1"}}));
    ASSERT_TRUE(SaveStreamSources(file_, {{"A", "rtsp://a/1"}}));
    EXPECT_EQ(LoadStreamSources(file_), (std::vector<StreamSource>{{"A", "rtsp://a/1"}}));
    EXPECT_EQ(qvtest::ReadFile(file_).find("TopSecret"), std::string::npos);
    // Growing again does not bring the old ones back.
    ASSERT_TRUE(SaveStreamSources(file_, {{"A", "rtsp://a/1"}, {"D", "rtsp://d/1"}}));
    EXPECT_EQ(LoadStreamSources(file_).back(), (StreamSource{"D", "rtsp://d/1"}));
    EXPECT_EQ(LoadStreamSources(file_).size(), 2u);
}

TEST_F(StreamSourcesTest, DamagedSectionsLoadWhatIsUsable) {
    EXPECT_TRUE(LoadStreamSources(file_).empty());  // no file
    qvtest::WriteFile(file_,
                      "[StreamSources]\r\nCount=4\r\nName0=A\r\nUrl0=rtsp://a\r\n"
                      "Name1=NoUrl\r\nName2=\r\nUrl2=rtsp://c\r\nName3=D\r\nUrl3=rtsp://d\r\n"
                      "Name4=Beyond\r\nUrl4=rtsp://e\r\n");
    EXPECT_EQ(LoadStreamSources(file_),
              (std::vector<StreamSource>{{"A", "rtsp://a"}, {"D", "rtsp://d"}}));
    qvtest::WriteFile(file_, "[StreamSources]\r\nCount=-3\r\nName0=A\r\nUrl0=rtsp://a\r\n");
    EXPECT_TRUE(LoadStreamSources(file_).empty());
    std::string many = "[StreamSources]\r\nCount=99\r\n";
    for (int i = 0; i < 12; ++i)
        many += "Name" + std::to_string(i) + "=S" + std::to_string(i) + "\r\nUrl" +
                std::to_string(i) + "=rtsp://s" + std::to_string(i) + "\r\n";
    qvtest::WriteFile(file_, many);
    const auto loaded = LoadStreamSources(file_);
    ASSERT_EQ(loaded.size(), static_cast<size_t>(kMaxStreamSources));
    EXPECT_EQ(loaded.back().Name, "S9");
}

TEST_F(StreamSourcesTest, RefusesWhatTheFileCannotKeep) {
    const std::vector<StreamSource> one = {{"Porch", "rtsp://p"}};
    using P = StreamSourceProblem;
    EXPECT_EQ(CheckNewStreamSource({"Gate", "rtsp://g/1"}, one), P::None);
    EXPECT_EQ(CheckNewStreamSource({"", "rtsp://g"}, one), P::EmptyName);
    EXPECT_EQ(CheckNewStreamSource({"Gate", ""}, one), P::EmptyUrl);
    EXPECT_EQ(CheckNewStreamSource({"Porch", "rtsp://other"}, one), P::DuplicateName);
    EXPECT_EQ(CheckNewStreamSource({"Gate", "rtsp://g/a\nb"}, one), P::LineBreak);
    EXPECT_EQ(CheckNewStreamSource({"Gate", "http://g/x;y"}, one), P::Semicolon);
    EXPECT_EQ(CheckNewStreamSource({"Gate 🎥", "rtsp://g"}, one), P::NotShiftJis);
    EXPECT_EQ(CheckNewStreamSource({"Gate", "rtsp://g/" + std::string(246, 'a')}, one),
              P::None);  // 255 bytes
    EXPECT_EQ(CheckNewStreamSource({"Gate", "rtsp://g/" + std::string(247, 'a')}, one), P::TooLong);
    EXPECT_EQ(CheckNewStreamSource({std::string(128, 'x') + "あ", "rtsp://g"}, one),
              P::None);  // 130 bytes in Shift-JIS
    std::vector<StreamSource> full;
    for (int i = 0; i < kMaxStreamSources; ++i)
        full.push_back({"S" + std::to_string(i), "rtsp://s"});
    EXPECT_EQ(CheckNewStreamSource({"Eleventh", "rtsp://s"}, full), P::TooMany);
}

TEST_F(StreamSourcesTest, ConfigStreamsAddListRemove) {
    EXPECT_EQ(Config({"streams", "list"}).Out, "");
    EXPECT_EQ(Config({"streams", "add", "Porch", "rtsp://admin:hunter2@10.0.0.5/live"}).Code, 0);
    EXPECT_EQ(Config({"streams", "add", "Clip", "/srv/clip.mp4"}).Code, 0);
    Outcome list = Config({"streams", "list"});
    EXPECT_EQ(list.Code, 0);
    EXPECT_EQ(list.Out, "Porch\trtsp://***@10.0.0.5/live\nClip\t/srv/clip.mp4\n");
    EXPECT_EQ(LoadStreamSources(file_).front().Url, "rtsp://admin:hunter2@10.0.0.5/live");

    Outcome dup = Config({"streams", "add", "Porch", "rtsp://x"});
    EXPECT_EQ(dup.Code, 2);
    EXPECT_NE(dup.Err.find("exists already"), std::string::npos) << dup.Err;
    EXPECT_EQ(Config({"streams", "add", "X", "http://a;b"}).Code, 2);
    EXPECT_EQ(Config({"streams", "add", "OnlyName"}).Code, 2);
    EXPECT_EQ(Config({"streams", "frobnicate"}).Code, 2);
    EXPECT_EQ(Config({"streams"}).Code, 2);
    Outcome missing = Config({"streams", "remove", "Nope"});
    EXPECT_EQ(missing.Code, 2);
    EXPECT_NE(missing.Err.find("Nope"), std::string::npos);

    EXPECT_EQ(Config({"streams", "remove", "Porch"}).Code, 0);
    EXPECT_EQ(Config({"streams", "list"}).Out, "Clip\t/srv/clip.mp4\n");
    EXPECT_EQ(qvtest::ReadFile(file_).find("hunter2"), std::string::npos);
    // The help names the subcommands.
    EXPECT_NE(std::string(ConfigCommandHelp()).find("config streams add NAME URL"),
              std::string::npos);
}

TEST_F(StreamSourcesTest, ConfigStreamsReportsAFileThatCannotBeWritten) {
    ASSERT_EQ(::mkdir(file_.c_str(), 0700), 0);  // a folder where the file should be
    Outcome r = Config({"streams", "add", "Porch", "rtsp://p"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_FALSE(r.Err.empty());
}

#ifdef QV_HAVE_STREAM_DRIVER
TEST_F(StreamSourcesTest, SourcesBecomeDeviceEntriesWithoutPasswords) {
    std::vector<StreamSource> sources;
    for (int i = 0; i < 12; ++i)
        sources.push_back({"Cam" + std::to_string(i), "rtsp://u:pw" + std::to_string(i) + "@h/"});
    const auto entries = StreamDriverEntries(sources);
    ASSERT_EQ(entries.size(), static_cast<size_t>(kMaxStreamSources));
    EXPECT_EQ(entries[3].description, "Cam3");
    EXPECT_EQ(entries[3].version, "rtsp://***@h/");
    ASSERT_TRUE(entries[3].create);
    EXPECT_NE(entries[3].create(), nullptr);
}
#endif

}  // namespace
