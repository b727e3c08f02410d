// The settings file: the INI reader and rewriter (crash safety, refusals, links), the records
// over the schema, the stream cameras and "quorvex config".
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <random>
#include <sstream>
#include <string>

#include "app/engine/Engine.h"
#include "app/mail/Base64.h"
#include "app/settings/ConfigCommand.h"
#include "app/settings/IniFile.h"
#include "app/settings/ProgramFolder.h"
#include "app/settings/Settings.h"
#include "app/settings/StreamSourceDrivers.h"
#include "app/settings/StreamSources.h"
#include "platform/text/Text.h"
#include "tests/support/TestSupport.h"

using namespace std::string_literals;

namespace {

using Args = std::vector<std::string>;

// "set|A|B" -> {"set", "A", "B"}.
Args Words(const std::string& line) {
    Args args;
    for (size_t start = 0, bar; !line.empty() && start <= line.size(); start = bar + 1) {
        bar = std::min(line.find('|', start), line.size());
        args.push_back(line.substr(start, bar - start));
    }
    return args;
}

// Runs write in a child process; Reaped tells whether it exited saying true.
template <class F>
pid_t Fork(F write) {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(write() ? 0 : 1);
    return pid;
}
bool Reaped(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct IniCase {
    std::string Before, Section, Key, Value, After{};  // Value read (Before) or written (After)
};

// Every rule of the rewrite: names in upper case, entry in place or at the section's end,
// blank lines of the target section dropped, everything else kept byte for byte.
const IniCase kWrites[] = {
    {"", "BasicSettings", "PreviewRate", "5", "[BasicSettings]\r\nPreviewRate=5\r\n"},
    {"[basicsettings]\r\nPreviewRate=3\r\n", "BASICSETTINGS", "PREVIEWRATE", "4",
     "[basicsettings]\r\nPREVIEWRATE=4\r\n"},
    {"[B]\r\n  K=3\r\n[O]\r\nA=1\r\n", "B", "K", "6", "[B]\r\n  K=3\r\nK=6\r\n[O]\r\nA=1\r\n"},
    {"[A]\r\nx=1\r\n[B]\r\ny=2\r\n", "B", "z", "3", "[A]\r\nx=1\r\n[B]\r\ny=2\r\nz=3\r\n"},
    {"[A]\r\nx=1\r\n", "C", "k", "v", "[A]\r\nx=1\r\n[C]\r\nk=v\r\n"},
    {"\r\n[A]\r\n\r\n\r\nx=1\r\n\r\ny=2\r\n\r\n[B]\r\n\r\nz=3\r\n", "A", "x", "9",
     "\r\n[A]\r\nx=9\r\n\r\ny=2\r\n\r\n[B]\r\n\r\nz=3\r\n"},
    {"[A]\r\nx=1\r\n[B]\r\n[A]\r\ny=2\r\n", "A", "y", "3",
     "[A]\r\nx=1\r\ny=3\r\n[B]\r\n[A]\r\ny=2\r\n"},
    {"; c\r\n[A]\r\n; n\r\nU=1\r\nx=1 ; o\r\n[B]; b\r\n", "A", "x", "2",
     "; c\r\n[A]\r\n; n\r\nU=1\r\nx=2\r\n[B]; b\r\n"},
    {"[Junk\r\n\xff\xfe\x80\r\n[S]\r\nN=a\0b\r\nL=abc\x82\r\nO=1\n[T]\r\nLast=end"s, "T", "Add",
     "w",
     "[Junk\r\n\xff\xfe\x80\r\n[S]\r\nN=a\0b\r\nL=abc\x82\r\nO=1\n[T]\r\nLast=end\r\nAdd=w\r\n"s},
};

// Reading: the untrimmed value cut at ";" or NUL, the key as a prefix, only the first section
// of a name, a double-byte character's second byte 0x5D is no bracket, case folding leaves
// double-byte characters alone.
const IniCase kReads[] = {
    {"  [S]  ; c\r\nKey=value ; note\r\n", "S", "Key", "value "},
    {"[S]\r\nPad=  a b  \r\nBare\r\n", "S", "Pad", "  a b  "},
    {"[S]\r\nBare\r\n", "S", "Bare", ""},
    {"[S]\r\nModeX=1\r\n", "S", "Mode", "=1"},
    {"[A]\r\nx=1\r\n[B]\r\n[A]\r\ny=2\r\n", "A", "y", "<default>"},
    {"[S]\r\nA=1\r\n[X\x81\x5D\r\nB=2\r\n", "S", "B", "2"},
    {"[S]\r\n\x83\x61=1\r\n", "S", "\x83\x41", "<default>"},
    {"[S]\r\nN=a\0b\r\n"s, "S", "N", "a"},
    {"[Junk\r\nx=1\r\n", "Junk", "x", "<default>"},
};

class SettingsFile : public ::testing::Test {
  protected:
    qvtest::TempDir dir_;
    std::string file_ = dir_.File("Quorvex.ini");
    std::string Read(const std::string& section, const std::string& key) {
        return IniReadRaw(section, key, "<default>", file_);
    }
    void SaveAll(const AllSettings& s, const std::string& f) {  // in the file's order
        ASSERT_TRUE(SaveWindowSettings(f, s.Window) && SaveBasicSettings(f, s.Basic));
        for (int m = 0; m < kOperatingModes; ++m)
            ASSERT_TRUE(SaveWarningSettings(f, m, s.Warning[m]));
        ASSERT_TRUE(SaveMailSettings(f, s.Mail) && SavePictSettings(f, s.Pict) &&
                    SaveRetentionSettings(f, s.Retention) && SaveScheduleSettings(f, s.Schedule) &&
                    SaveHookSettings(f, s.Hooks) && SaveWebSettings(f, s.Web));
    }
    AllSettings Load(const std::string& file) {
        AllSettings s;
        LoadAllSettings(file, s);
        return s;
    }
    std::tuple<int, std::string, std::string> Run(const Args& args) {
        std::ostringstream out, err;
        int code = RunConfigCommand(args, dir_.Path() + "/", out, err);
        return {code, out.str(), err.str()};
    }
    std::string Out(const std::string& line) { return std::get<1>(Run(Words(line))); }
};

}  // namespace

TEST_F(SettingsFile, RewriteAndLookupRules) {
    for (const IniCase& c : kWrites) {
        c.Before.empty() ? void(::unlink(file_.c_str())) : qvtest::WriteFile(file_, c.Before);
        ASSERT_TRUE(IniWriteRaw(c.Section, c.Key, c.Value, file_)) << c.After;
        EXPECT_EQ(qvtest::ReadFile(file_), c.After);
        EXPECT_EQ(Read(c.Section, c.Key), c.Value);
    }
    struct stat st;
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (const IniCase& c : kReads) {
        qvtest::WriteFile(file_, c.Before);
        EXPECT_EQ(Read(c.Section, c.Key), c.Value) << c.Before;
    }
    EXPECT_EQ(IniReadRaw("S", "K", "d", dir_.File("missing.ini")), "d");
    std::string kana, kept;  // a text is cut to 255 bytes, never inside a character
    for (int i = 0; i < 200; ++i) kana += "あ", kept += i < 127 ? "あ" : "";
    ASSERT_TRUE(IniWriteString("S", "T", kana, file_));
    EXPECT_EQ(IniReadString("S", "T", "", file_), kept);
    EXPECT_EQ(IniReadRaw("S", "T", "", file_, 10).size(), 9u);
}

// Refused or failed writes leave every file as it was and no temporary behind; a full disk is
// played by a file size limit in a child.
TEST_F(SettingsFile, FailedWritesChangeNothing) {
    const std::string old = "[BasicSettings]\r\nPreviewRate=2\r\n";
    qvtest::WriteFile(file_, old);
    EXPECT_TRUE(Reaped(Fork([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{8, 8};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        return !IniWriteRaw("BasicSettings", "PreviewRate", "longer than eight bytes", file_);
    }))) << "reported as written";
    EXPECT_FALSE(IniWriteRaw("S", "A", "1\r\n[Injected]", file_));
    EXPECT_FALSE(IniWriteRaw("S", "A\n", "1", file_));
    EXPECT_FALSE(IniWriteRaw("S", "A", "1", dir_.File("missing/Quorvex.ini")));
    ASSERT_EQ(::mkdir(dir_.File("dir.ini").c_str(), 0700), 0);
    EXPECT_FALSE(IniWriteRaw("S", "A", "1", dir_.File("dir.ini")));
    const std::string fifo = dir_.File("fifo.ini");  // neither hangs nor is replaced
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(IniReadRaw("S", "A", "d", fifo), "d");
    EXPECT_FALSE(IniWriteRaw("S", "A", "1", fifo));
    ASSERT_EQ(::chmod(file_.c_str(), 0400), 0);  // made read-only by its owner: said once
    testing::internal::CaptureStderr();
    EXPECT_FALSE(IniWriteRaw("S", "A", "2", file_) || IniWriteRaw("S", "B", "2", file_));
    const std::string said = testing::internal::GetCapturedStderr();
    const auto [code, out, err] = Run(Words("set|BasicSettings|PreviewRate|1"));
    EXPECT_EQ(code, 1);
    EXPECT_NE(err.find("not changed"), std::string::npos);
    EXPECT_EQ(said.find("read-only"), said.rfind("read-only")) << said;
    EXPECT_NE(said.find("read-only"), std::string::npos);
    struct stat st;
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0400u);
    EXPECT_EQ(qvtest::ReadFile(file_), old);
    EXPECT_EQ(qvtest::ListDir(dir_.Path()),
              (std::vector<std::string>{"Quorvex.ini", "dir.ini", "fifo.ini"}));
    std::ostringstream o, e;  // a program folder that cannot be made
    EXPECT_EQ(RunConfigCommand(Words("set|BasicSettings|PreviewRate|1"), file_ + "/", o, e), 1);
}

// A link stays a link and its target is updated; two processes writing at once (the program
// and a config command) lose no key.
TEST_F(SettingsFile, LinksStayAndConcurrentWritersLoseNothing) {
    qvtest::WriteFile(dir_.File("real.ini"), "");
    ASSERT_EQ(::symlink(dir_.File("real.ini").c_str(), file_.c_str()), 0);
    auto writer = [&](int first) {
        return Fork([&] {
            bool ok = true;
            for (int k = first; k < first + 40; ++k)
                ok = IniWriteRaw("S", std::to_string(k), "v", file_) && ok;
            return ok;
        });
    };
    const pid_t a = writer(1000), b = writer(1100);
    EXPECT_TRUE(Reaped(a) && Reaped(b));
    for (int k = 0; k < 40; ++k)
        EXPECT_EQ(Read("S", std::to_string(1000 + k)) + Read("S", std::to_string(1100 + k)), "vv");
    struct stat st;
    ASSERT_EQ(::lstat(file_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A writer killed at any moment leaves the settings file either as it was or as it was meant
// to become, never half written or missing. With killAfterUs >= 0 the writer is killed after
// that long; true when it ended by itself.
static bool RunWriter(const std::string& file, const std::string& value, long killAfterUs) {
    const pid_t pid = Fork([&] { return IniWriteRaw("Section20", "Key25", value, file); });
    timespec ts{killAfterUs / 1000000, (killAfterUs % 1000000) * 1000};
    if (killAfterUs >= 0 && ::nanosleep(&ts, nullptr) == 0) ::kill(pid, SIGKILL);
    return Reaped(pid);
}

TEST_F(SettingsFile, KilledWriterLeavesOldOrNewContent) {
    const std::string& file = file_;
    std::string content;  // big enough that a rewrite takes a while
    for (int sec = 0; sec < 40; ++sec) {
        content += "[Section" + std::to_string(sec) + "]\r\n";
        for (int k = 0; k < 50; ++k) content += "Key" + std::to_string(k) + "=value\r\n";
    }
    qvtest::WriteFile(file, content);
    // How long one writer takes from fork to exit, to spread the kills over it.
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(RunWriter(file, "calibrate", -1));
    const auto span = std::chrono::steady_clock::now() - t0;
    const long spanUs = std::max<long>(200, span / std::chrono::microseconds(1) / 5);
    std::string current = qvtest::ReadFile(file);

    std::mt19937 rng(12345);
    std::uniform_int_distribution<long> delay(0, spanUs * 3 / 2);
    int sawOld = 0, sawNew = 0;
    for (int round = 0; round < 250; ++round) {
        const std::string value = "round " + std::to_string(round);
        const std::string next = IniRewrite(current, true, "Section20", "Key25", value);
        RunWriter(file, value, delay(rng));
        const std::string after = qvtest::ReadFile(file);
        ASSERT_TRUE(after == current || after == next)
            << "round " << round << ": neither the old nor the new content";
        (after == current ? sawOld : sawNew)++;
        current = after;
    }
    // Both outcomes happened, so the kills did land inside the writes.
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
    // Leftover temporaries of killed writers are cleared by the next complete write.
    ASSERT_TRUE(IniWriteRaw("Section0", "Key0", "done", file));
    EXPECT_EQ(qvtest::ListDir(dir_.Path()), std::vector<std::string>{"Quorvex.ini"});
}

// Every key reaches its own member and comes back from it, numbers beyond the dialogs' ranges
// included (the file's numbers are used as they stand).
TEST_F(SettingsFile, EveryKeySurvivesLoadAndSaveAsItStands) {
    std::vector<std::string> written;
    for (const SettingEntry& e : SettingKeys()) {
        const std::string n = std::to_string(12000 + written.size());
        written.push_back(e.Key->Type == SettingType::Number ? n : "値" + n);
        const std::string stored =
            e.Key->Type == SettingType::Password ? EncodePassword(written.back()) : written.back();
        ASSERT_TRUE(IniWriteString(e.Section, e.Key->Key, stored, file_));
    }
    const AllSettings loaded = Load(file_);
    SaveAll(loaded, dir_.File("again.ini"));
    for (size_t i = 0; i < written.size(); ++i)
        EXPECT_EQ(ReadSettingText(dir_.File("again.ini"), SettingKeys()[i]), written[i])
            << SettingKeys()[i].Section << " " << SettingKeys()[i].Key->Key;
    EXPECT_EQ(Load(dir_.File("again.ini")), loaded);
    EXPECT_EQ(SaveBasicSettings(dir_.File("missing/Quorvex.ini"), loaded.Basic), 0);
    // The engine keeps them too; only what would break is replaced.
    for (auto [stored, used] : {std::pair{240, 240}, {12000, 12000}, {0, 1}, {-5, 1}})
        EXPECT_EQ(qv::engine::AtLeastOne(stored), used);
    for (auto [stored, used] : {std::pair{20, 100}, {40, 100}, {0, 1}, {INT32_MAX, 100}})
        EXPECT_EQ(qv::engine::JpegQuality(stored), used);
}

TEST_F(SettingsFile, BrokenNumbersReadAsThePlainDecimalConversion) {
    const std::pair<const char*, int32_t> cases[] = {{"", 0},
                                                     {" +12x", 12},
                                                     {"1 2", 1},
                                                     {"99999999999999999999", INT32_MAX},
                                                     {"-99999999999999999999", INT32_MIN}};
    for (auto [text, value] : cases) EXPECT_EQ(ParseSettingNumber(text), value) << text;
    for (const char* mode : {"3", "-1", "99999999999"}) {
        qvtest::WriteFile(file_, std::string("[Window]\r\nSelectMode=") + mode + "\r\n");
        EXPECT_EQ(Load(file_).CurrentMode, 0) << mode;  // never an index past the three modes
    }
    // One preview rate for a stored index, however the device is started.
    for (auto [index, fps] : {std::pair{0, 1}, {6, 60}, {7, 15}, {-1, 15}, {INT32_MAX, 15}})
        EXPECT_EQ(PreviewRateFps(index), fps) << index;
}

TEST_F(SettingsFile, PasswordIsStoredAsUnpaddedBase64OfItsShiftJisBytes) {
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "YWJj"}, {"abcd", "YWJjZA"}, {"x", "eA"}, {"パス", Base64EncodeText("\x83p\x83X")}};
    for (const auto& [plain, stored] : cases)
        EXPECT_EQ(EncodePassword(plain) + "|" + DecodePassword(stored), stored + "|" + plain);
    EXPECT_EQ(DecodePassword("YWJjZA=="), "abcd");
    EXPECT_EQ(DecodePassword("AAAA"), "");  // ends at the first zero byte
    // The longest password still survives a restart.
    EXPECT_EQ(EncodePassword(std::string(kPasswordBytes, 'p')).size(), kIniValueBufferSize - 1);
}

TEST_F(SettingsFile, ConfigGetSetAndListFollowTheSchemaAndMaskPasswords) {
    qvtest::WriteFile(file_,
                      "[BasicSettings]\r\nDeviceName= cam ; c\r\n"
                      "[MailSettings]\r\nPassword=YWJj\r\n"
                      "[WarningSettings0]\r\nTimerInterval=240\r\n");
    const std::string before = qvtest::ReadFile(file_);
    const std::pair<const char*, const char*> cases[] = {
        {"get|warningsettings1|securitywavename", "wellcome.wav\n"},
        {"get|Window|MainLeft", "\n"},  // centred
        {"get|BasicSettings|DeviceName", " cam \n"},
        {"get|MailSettings|Password", "abc\n"},
        {"get|WarningSettings0|TimerInterval", "240\n"}};
    for (auto [line, out] : cases) EXPECT_EQ(Out(line), out) << line;
    const std::string list = Out("list");
    EXPECT_NE(list.find("\nPassword=********\nSendMailAddress=\n"), std::string::npos) << list;
    EXPECT_EQ(list.find("abc"), std::string::npos);
    EXPECT_EQ(qvtest::ReadFile(file_), before);
    // set: canonical names, within the dialogs' limits.
    for (const Args& a :
         {Words("set|warningsettings1|motionsensitivity|1234"),
          Args{"set", "MailSettings", "Password", "パス word"},
          Words("set|BasicSettings|PictureQuality|007"), Words("set|PictSettings|Width|640"),
          Words("set|Window|MainLeft|-200"),
          Args{"set", "BasicSettings", "DeviceName", std::string(127, 'x') + "あ"},
          Words("set|MailSettings|SmtpPassword|" + std::string(191, 'p')),
          Words("set|PictSettings|Type|1"),
          Args{"set", "WarningSettings2", "MotionMask", "0.1,0.1 0.5,0.1 0.5,0.6|0,0 1,0 1,0.1"},
          Words("set|PictSettings|PictQuality|20")})  // JPEG offers 0..20
        EXPECT_EQ(std::get<0>(Run(a)), 0) << a[2] << " " << a[3];
    EXPECT_NE(qvtest::ReadFile(file_).find("[WarningSettings1]\r\nMotionSensitivity=1234\r\n"),
              std::string::npos);
    EXPECT_EQ(Out("get|MailSettings|Password") + Out("get|BasicSettings|PictureQuality"),
              "パス word\n7\n");
}

TEST_F(SettingsFile, RefusalsWriteNothingAndExitWithTwo) {
    const std::string x254 = std::string(254, 'x') + "あ", p192(192, 'p');
    Args refused = {"set|MailSettings|Password|" + p192, "set|BasicSettings|DeviceName|" + x254,
                    "streams|add|G|rtsp://g/" + std::string(247, 'a')};  // 256 bytes
    // One command line per rule, split at blanks (PictQuality 10: PNG offers 0..9).
    std::istringstream lines(
        "get|Basic|PreviewRate get|BasicSettings|Preview set|WarningSettings3|SecCount|3 "
        "set|BasicSettings|PreviewRate|7 set|BasicSettings|PreviewRate|3x "
        "set|BasicSettings|PreviewRate|99999999999 set|BasicSettings|PreviewRate| "
        "set|WarningSettings0|MotionSensitivity|10000 set|WarningSettings0|SecTimer|9 "
        "set|PictSettings|Width|121 set|PictSettings|Height|481 set|PictSettings|PictQuality|10 "
        "set|PictSettings|ColorNum|0 set|Window|SelectMode|3 set|BasicSettings|DeviceName|a;b "
        "set|BasicSettings|DeviceName|line\nbreak set|BasicSettings|DeviceName|😀 "
        "set|BasicSettings|PreviewRate get|BasicSettings frobnicate streams|add|X|http://a;b "
        "streams|add|N streams|add|N| streams|add||rtsp://g streams|add|G|rtsp://g/a\nb "
        "streams|add|G🎥|rtsp://g streams|frobnicate streams streams|remove|Nope");
    for (std::string line; std::getline(lines, line, ' ');) refused.push_back(line);
    for (const char* spaced : {"", "set|WarningSettings0|MotionMask|0.1,0.1 0.5",
                               "set|Schedule|Rule1|8 08:00-18:00 mode1"})
        refused.push_back(spaced);
    for (const std::string& line : refused) {
        const auto [code, out, err] = Run(Words(line));
        EXPECT_EQ(code, 2) << line;
        EXPECT_TRUE(out.empty() && !err.empty());
    }
    EXPECT_FALSE(qvtest::FileExists(file_));
}

// Saved sources read back after the other sections; a shorter list leaves no removed URL, and
// damaged entries are skipped.
TEST_F(SettingsFile, StreamSourcesReadBackAndDamagedOnesAreSkipped) {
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

TEST_F(SettingsFile, ConfigStreamsNeverShowsAPassword) {
    for (const char* line :
         {"streams|add|Porch|rtsp://admin:hunter2@10.0.0.5/live", "streams|add|Clip|/srv/clip.mp4"})
        EXPECT_EQ(std::get<0>(Run(Words(line))), 0);
    EXPECT_EQ(Out("streams|list"), "Porch\trtsp://***@10.0.0.5/live\nClip\t/srv/clip.mp4\n");
    EXPECT_EQ(std::get<0>(Run(Words("streams|add|Porch|rtsp://x"))), 2);  // the name is taken
    EXPECT_EQ(std::get<0>(Run(Words("streams|remove|Porch"))), 0);
    EXPECT_EQ(Out("streams|list"), "Clip\t/srv/clip.mp4\n");
    EXPECT_EQ(qvtest::ReadFile(file_).find("hunter2"), std::string::npos);
    // As device entries: at most ten, named, without the password.
    const std::vector<StreamSource> many(12, {"Cam", "rtsp://u:pw@h/"});
    EXPECT_EQ(CheckNewStreamSource({"New", "rtsp://n"}, many), StreamSourceProblem::TooMany);
    const auto entries = StreamDriverEntries(many);
    ASSERT_EQ(entries.size(), static_cast<size_t>(kMaxStreamSources));
    EXPECT_EQ(entries[3].description + " " + entries[3].version, "Cam rtsp://***@h/");
    EXPECT_NE(entries[3].create(), nullptr);
}

// A program folder beside the binary is a portable install; the data beside an install's bin.
TEST_F(SettingsFile, PortableInstallAndPrivateFolders) {
    EXPECT_EQ(ResolveProgramFolder("", dir_.Path() + "/quorvex"), dir_.Path() + "/");
    EXPECT_EQ(DataFolders("/moved/bin/quorvex").front(), "/moved/share/quorvex/");
    struct stat st;
    EXPECT_TRUE(EnsureFolder(dir_.Path() + "/x/y/") && ::stat(dir_.File("x/y").c_str(), &st) == 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ::setenv("XDG_DATA_HOME", "relative", 1);  // ignored: the home's .local/share
    EXPECT_EQ(ResolveProgramFolder("", "/no/bin/quorvex"),
              std::string(::getenv("HOME")) + "/.local/share/Quorvex/");
    ::unsetenv("XDG_DATA_HOME");
}
