// The stream camera against real sources made here by ffmpeg: a looping video file, an HTTP
// MJPEG stream and an RTSP stream (GStreamer's RTSP server), cut and restored while watched.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/capture/stream/StreamDriver.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;
using qv::capture::FrameResult;
using qv::capture::StreamDriver;
using qv::capture::StreamEvent;
using qv::capture::StreamOptions;
using qv::capture::VideoFormat;

namespace {

struct Rgb {
    int r, g, b;
};

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Pixel (x, y) counted from the top-left of a delivered frame.
Rgb PixelAt(const VideoFormat& f, const std::vector<uint8_t>& frame, int x, int y) {
    if (f.compression == qv::capture::bmp::kYuy2) {
        const size_t stride = ((f.width + 1) / 2) * 4;
        const uint8_t* g = frame.data() + stride * y + (x / 2) * 4;
        const double yy = g[(x % 2) * 2], u = g[1] - 128.0, v = g[3] - 128.0;
        auto clamp = [](double c) { return static_cast<int>(std::min(255.0, std::max(0.0, c))); };
        // Full-range BT.601, as JPEG cameras send it.
        return {clamp(yy + 1.402 * v), clamp(yy - 0.344 * u - 0.714 * v), clamp(yy + 1.772 * u)};
    }
    const size_t stride = (f.width * 3 + 3) & ~3u;
    const uint8_t* p = frame.data() + stride * (f.height - 1 - y) + x * 3;  // bottom-up
    return {p[2], p[1], p[0]};
}

bool Near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

std::string Describe(Rgb c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// The eight bars of pal100bars, left to right.
const Rgb kBars[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                      {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};

void ExpectBars(const VideoFormat& f, const std::vector<uint8_t>& frame, int tolerance) {
    ASSERT_GE(frame.size(), f.imageSize);
    const int barWidth = static_cast<int>(f.width) / 8;
    for (int i = 0; i < 8; ++i) {
        for (int y : {static_cast<int>(f.height) / 4, static_cast<int>(f.height) * 3 / 4}) {
            const Rgb got = PixelAt(f, frame, i * barWidth + barWidth / 2, y);
            EXPECT_TRUE(Near(got, kBars[i], tolerance))
                << "bar " << i << " at y " << y << ": " << Describe(got) << " instead of "
                << Describe(kBars[i]);
        }
    }
}

// Collects the events of one driver.
struct EventLog {
    std::mutex mu;
    std::vector<StreamEvent> events;
    std::function<void(const StreamEvent&)> Sink() {
        return [this](const StreamEvent& e) {
            std::lock_guard<std::mutex> lock(mu);
            events.push_back(e);
        };
    }
    size_t Count(StreamEvent::Kind kind) {
        std::lock_guard<std::mutex> lock(mu);
        size_t n = 0;
        for (const auto& e : events) n += e.kind == kind;
        return n;
    }
    std::vector<StreamEvent> All() {
        std::lock_guard<std::mutex> lock(mu);
        return events;
    }
};

// Pulls frames as the capture window does until one comes or the time runs out.
bool NextFrame(StreamDriver& d, std::vector<uint8_t>& frame, int timeoutMs) {
    const int64_t end = NowMs() + timeoutMs;
    while (NowMs() < end) {
        if (d.TakeFrame(frame) == FrameResult::Frame) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// True when a socket listens on 127.0.0.1:port. Unlike a test connection this leaves a
// one-client server (ffmpeg -listen 1) to the driver.
bool Listening(int port) {
    char want[16];
    std::snprintf(want, sizeof want, ":%04X", port);
    std::istringstream lines(qvtest::ReadFile("/proc/net/tcp"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == want)
            return true;
    }
    return false;
}

bool WaitFor(const std::function<bool()>& cond, int timeoutMs) {
    const int64_t end = NowMs() + timeoutMs;
    while (NowMs() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return cond();
}

// Standard error of this process goes to a file while the object lives.
class StderrCapture {
  public:
    explicit StderrCapture(const std::string& path) : path_(path) {
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() { Restore(); }
    std::string Restore() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, 2);
            ::close(saved_);
            saved_ = -1;
        }
        return qvtest::ReadFile(path_);
    }

  private:
    std::string path_;
    int saved_ = -1;
};

class StreamDriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ffmpeg_ = qvtest::FindProgram("ffmpeg");
        if (ffmpeg_.empty()) GTEST_SKIP() << "ffmpeg is not installed";
        qv::capture::TakeStreamEvents();  // forget earlier tests' events
    }

    // Runs ffmpeg to its end with the given arguments; fails the test when it fails.
    void Ffmpeg(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {ffmpeg_,     "-nostdin", "-hide_banner",
                                         "-loglevel", "error",    "-y"};
        argv.insert(argv.end(), args.begin(), args.end());
        const char* path = std::getenv("PATH");
        auto r = qvtest::RunProgram(argv, {{"PATH", path ? path : "/usr/bin:/bin"}});
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
    }

    // An H.264 file of the colour bars.
    std::string BarsFile(const std::string& name, int seconds, const std::string& size) {
        const std::string out = dir_.File(name);
        Ffmpeg({"-f", "lavfi", "-i",
                "pal100bars=size=" + size + ":rate=10:duration=" + std::to_string(seconds), "-c:v",
                "libx264", "-pix_fmt", "yuv420p", "-g", "10", out});
        return out;
    }

    // An MJPEG HTTP server (one client, as ffmpeg serves it) of 4:2:2 colour bars.
    std::unique_ptr<qvtest::ChildProcess> StartMjpegServer(int port) {
        auto server = std::make_unique<qvtest::ChildProcess>(
            std::vector<std::string>{ffmpeg_,
                                     "-nostdin",
                                     "-loglevel",
                                     "error",
                                     "-re",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "pal100bars=size=320x240:rate=10",
                                     "-c:v",
                                     "mjpeg",
                                     "-pix_fmt",
                                     "yuvj422p",
                                     "-q:v",
                                     "2",
                                     "-f",
                                     "mpjpeg",
                                     "-listen",
                                     "1",
                                     "http://127.0.0.1:" + std::to_string(port) + "/"});
        return server;
    }

    std::string ffmpeg_;
    qvtest::TempDir dir_;
};

TEST_F(StreamDriverTest, VideoFileLoopsAtItsFrameRateBottomUp) {
    // One second red, one second blue, a green band across the top rows throughout.
    const std::string file = dir_.File("loop.mp4");
    Ffmpeg({"-f", "lavfi", "-i",
            "color=red:size=320x240:rate=10:duration=1[a];"
            "color=blue:size=320x240:rate=10:duration=1[b];"
            "[a][b]concat=n=2:v=1,drawbox=x=0:y=0:w=320:h=40:color=lime:t=fill",
            "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "10", file});
    EventLog log;
    StreamOptions options;
    options.name = "File";
    options.onEvent = log.Sink();
    StreamDriver d(file, options);
    ASSERT_TRUE(d.Open());
    const VideoFormat f = d.Format();
    EXPECT_EQ(f.width, 320u);
    EXPECT_EQ(f.height, 240u);
    EXPECT_EQ(f.bitCount, 24);
    EXPECT_EQ(f.compression, qv::capture::bmp::kRgb);
    EXPECT_EQ(f.imageSize, 320u * 3 * 240);

    // Watch for 4.5 s: red, blue, red, blue, red, each colour about a second long.
    std::vector<uint8_t> frame;
    std::vector<std::pair<int64_t, char>> changes;
    const int64_t start = NowMs();
    int frames = 0;
    while (NowMs() - start < 4500) {
        if (d.TakeFrame(frame) == FrameResult::Frame) {
            ++frames;
            ASSERT_EQ(frame.size(), f.imageSize);
            const Rgb top = PixelAt(f, frame, 160, 10), middle = PixelAt(f, frame, 160, 150);
            ASSERT_TRUE(Near(top, {0, 255, 0}, 40)) << "top rows " << Describe(top);
            char c = Near(middle, {255, 0, 0}, 40)   ? 'R'
                     : Near(middle, {0, 0, 255}, 40) ? 'B'
                                                     : '?';
            ASSERT_NE(c, '?') << Describe(middle);
            if (changes.empty() || changes.back().second != c) changes.push_back({NowMs(), c});
        }
        std::this_thread::sleep_for(15ms);
    }
    d.Close();
    std::string sequence;
    for (auto& c : changes) sequence += c.second;
    EXPECT_GE(sequence.size(), 4u) << sequence;
    EXPECT_EQ(sequence.substr(0, 4), "RBRB");
    // Played at 10 frames a second, not as fast as it decodes.
    EXPECT_GE(frames, 25);
    EXPECT_LE(d.FramesDecoded(), 60u);
    for (size_t i = 1; i + 1 < changes.size(); ++i)
        EXPECT_NEAR(changes[i + 1].first - changes[i].first, 1000, 350) << sequence;
    EXPECT_TRUE(log.All().empty()) << "a looping file is never lost";
}

TEST_F(StreamDriverTest, ColourBarsOfAnH264FileAndItsSmallerFormats) {
    StreamDriver d(BarsFile("bars.mp4", 3, "640x480"));
    ASSERT_TRUE(d.Open());
    std::vector<uint8_t> frame;
    ASSERT_TRUE(NextFrame(d, frame, 3000));
    EXPECT_EQ(d.Format().width, 640u);
    ExpectBars(d.Format(), frame, 24);

    // The format dialog offers half and quarter size; frames follow the choice at once.
    const auto formats = d.Formats();
    VideoFormat half;
    for (const auto& f : formats)
        if (f.width == 320 && f.height == 240 && f.bitCount == 24) half = f;
    ASSERT_EQ(half.width, 320u) << "no 320x240 among " << formats.size() << " formats";
    EXPECT_FALSE(d.SetFormat(VideoFormat{123, 45, 24, 0, 123 * 45 * 3}));
    ASSERT_TRUE(d.SetFormat(half));
    EXPECT_EQ(d.Format(), half);
    ASSERT_TRUE(NextFrame(d, frame, 3000));
    EXPECT_EQ(d.Format(), half);
    EXPECT_EQ(frame.size(), half.imageSize);
    ExpectBars(half, frame, 30);
}

TEST_F(StreamDriverTest, MissingFileDoesNotOpen) {
    StreamDriver d(dir_.File("nothing-here.mp4"));
    EXPECT_FALSE(d.Open());
    EXPECT_TRUE(qv::capture::TakeStreamEvents().empty());
}

TEST_F(StreamDriverTest, HttpMjpegStreamIsYuy2AndComesBackAfterACut) {
    const int port = qvtest::FreePort();
    auto server = StartMjpegServer(port);
    ASSERT_TRUE(WaitFor([port] { return Listening(port); }, 5000));
    const std::string url = "http://watcher:s3cr3tPw@127.0.0.1:" + std::to_string(port) + "/";
    StderrCapture stderrFile(dir_.File("stderr.txt"));

    EventLog log;
    StreamOptions options;
    options.name = "Porch";
    options.onEvent = log.Sink();
    options.firstRetryMs = 200;
    options.maxRetryMs = 800;
    StreamDriver d(url, options);
    ASSERT_TRUE(d.Open());
    std::vector<uint8_t> frame;
    ASSERT_TRUE(NextFrame(d, frame, 5000));
    // A 4:2:2 JPEG stream is handed out as YUY2 without going through RGB.
    const VideoFormat f = d.Format();
    EXPECT_EQ(f.width, 320u);
    EXPECT_EQ(f.bitCount, 16);
    EXPECT_EQ(f.compression, qv::capture::bmp::kYuy2);
    EXPECT_EQ(frame.size(), 320u * 2 * 240);
    ExpectBars(f, frame, 24);
    EXPECT_TRUE(d.Connected());

    // The camera loses power.
    server->Stop();
    ASSERT_TRUE(WaitFor([&] { return log.Count(StreamEvent::Kind::Lost) == 1; }, 10000));
    EXPECT_FALSE(d.Connected());
    // Meanwhile the window is never held up (after the last picture from before the cut).
    d.TakeFrame(frame);
    for (int i = 0; i < 20; ++i) {
        const int64_t t0 = NowMs();
        EXPECT_EQ(d.TakeFrame(frame), FrameResult::NoFrame);
        EXPECT_LT(NowMs() - t0, 50);
        std::this_thread::sleep_for(25ms);
    }

    // It comes back: frames again, one return reported.
    server = StartMjpegServer(port);
    ASSERT_TRUE(WaitFor([&] { return log.Count(StreamEvent::Kind::Restored) == 1; }, 10000));
    ASSERT_TRUE(NextFrame(d, frame, 5000));
    ExpectBars(d.Format(), frame, 24);
    EXPECT_EQ(log.Count(StreamEvent::Kind::Lost), 1u);
    EXPECT_EQ(d.Losses(), 1u);
    EXPECT_EQ(d.Restorations(), 1u);
    d.Close();

    // The engine's queue saw the same two events, in order, without the password.
    const auto queued = qv::capture::TakeStreamEvents();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].kind, StreamEvent::Kind::Lost);
    EXPECT_EQ(queued[1].kind, StreamEvent::Kind::Restored);
    for (const auto& e : queued) {
        EXPECT_EQ(e.name, "Porch");
        EXPECT_EQ(e.url, "http://***@127.0.0.1:" + std::to_string(port) + "/");
        EXPECT_EQ(e.detail.find("s3cr3tPw"), std::string::npos) << e.detail;
    }
    EXPECT_FALSE(queued[0].detail.empty());
    const std::string printed = stderrFile.Restore();
    EXPECT_EQ(printed.find("s3cr3tPw"), std::string::npos) << printed;
}

TEST_F(StreamDriverTest, RtspStreamIsCutAndRestored) {
    const char* python = "/usr/bin/python3";
    const std::string script = std::string(QV_STREAM_TEST_DIR) + "/rtsp_server.py";
    {
        auto probe = qvtest::RunProgram({python, "-c",
                                         "import gi; gi.require_version('GstRtspServer', '1.0'); "
                                         "from gi.repository import GstRtspServer"},
                                        {{"PATH", "/usr/bin:/bin"}});
        if (probe.ExitCode != 0)
            GTEST_SKIP() << "GStreamer's RTSP server for Python is not installed "
                            "(gir1.2-gst-rtsp-server-1.0, python3-gi)";
    }
    const std::string file = BarsFile("rtsp.mp4", 60, "320x240");
    const int port = qvtest::FreePort();
    auto start = [&] {
        return std::make_unique<qvtest::ChildProcess>(
            std::vector<std::string>{python, script, std::to_string(port), file},
            dir_.File("rtsp.log"));
    };
    auto server = start();
    ASSERT_TRUE(qvtest::WaitForPort(port, 10000)) << qvtest::ReadFile(dir_.File("rtsp.log"));

    EventLog log;
    StreamOptions options;
    options.name = "Gate";
    options.onEvent = log.Sink();
    options.firstRetryMs = 200;
    options.maxRetryMs = 800;
    options.firstFrameWaitMs = 8000;
    StreamDriver d("rtsp://admin:Gate%2Fpw@127.0.0.1:" + std::to_string(port) + "/cam", options);
    ASSERT_TRUE(d.Open());
    std::vector<uint8_t> frame;
    ASSERT_TRUE(NextFrame(d, frame, 8000));
    EXPECT_EQ(d.Format().width, 320u);
    EXPECT_EQ(d.Format().height, 240u);
    EXPECT_EQ(d.Format().bitCount, 24);
    ExpectBars(d.Format(), frame, 24);

    server->Stop();
    ASSERT_TRUE(WaitFor([&] { return log.Count(StreamEvent::Kind::Lost) == 1; }, 15000));
    while (d.TakeFrame(frame) == FrameResult::Frame) {
    }
    server = start();
    ASSERT_TRUE(WaitFor([&] { return log.Count(StreamEvent::Kind::Restored) == 1; }, 15000));
    ASSERT_TRUE(NextFrame(d, frame, 5000));
    ExpectBars(d.Format(), frame, 24);
    EXPECT_EQ(d.Format().width, 320u);
    for (const auto& e : log.All()) {
        EXPECT_EQ(e.name, "Gate");
        EXPECT_EQ(e.url.find("Gate%2Fpw"), std::string::npos) << e.url;
        EXPECT_EQ(e.detail.find("Gate%2Fpw"), std::string::npos) << e.detail;
    }
}

TEST_F(StreamDriverTest, HlsPlaylistOverHttp) {
    const std::string hls = dir_.File("hls");
    ASSERT_EQ(::mkdir(hls.c_str(), 0700), 0);
    Ffmpeg({"-f", "lavfi", "-i", "pal100bars=size=320x240:rate=10:duration=4", "-c:v", "libx264",
            "-pix_fmt", "yuv420p", "-g", "10", "-f", "hls", "-hls_time", "1", "-hls_playlist_type",
            "vod", hls + "/live.m3u8"});
    const int port = qvtest::FreePort();
    qvtest::ChildProcess server({"/usr/bin/python3", "-m", "http.server", std::to_string(port),
                                 "--bind", "127.0.0.1", "--directory", hls});
    ASSERT_TRUE(qvtest::WaitForPort(port, 5000));
    EventLog log;
    StreamOptions options;
    options.onEvent = log.Sink();
    options.firstFrameWaitMs = 8000;
    StreamDriver d("http://127.0.0.1:" + std::to_string(port) + "/live.m3u8", options);
    ASSERT_TRUE(d.Open());
    std::vector<uint8_t> frame;
    ASSERT_TRUE(NextFrame(d, frame, 8000));
    EXPECT_EQ(d.Format().width, 320u);
    ExpectBars(d.Format(), frame, 24);
    EXPECT_TRUE(log.All().empty());
}

// A port where something accepts and answers nothing, or hangs up at once.
class RawListener {
  public:
    explicit RawListener(bool hangUp) : hangUp_(hangUp) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::listen(fd_, 16);
        thread_ = std::thread([this] { Loop(); });
    }
    ~RawListener() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
        for (int c : held_) ::close(c);
    }
    int Port() const { return port_; }
    std::vector<int64_t> AcceptTimes() {
        std::lock_guard<std::mutex> lock(mu_);
        return times_;
    }

  private:
    void Loop() {
        while (!stop_) {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            {
                std::lock_guard<std::mutex> lock(mu_);
                times_.push_back(NowMs());
            }
            if (hangUp_)
                ::close(c);
            else
                held_.push_back(c);
        }
    }
    bool hangUp_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mu_;
    std::vector<int64_t> times_;
    std::vector<int> held_;
};

TEST_F(StreamDriverTest, RetriesBackOffDoublingUpToTheLimit) {
    RawListener listener(/*hangUp=*/true);
    EventLog log;
    StreamOptions options;
    options.onEvent = log.Sink();
    options.firstFrameWaitMs = 0;
    options.firstRetryMs = 150;
    options.maxRetryMs = 600;
    StreamDriver d("http://127.0.0.1:" + std::to_string(listener.Port()) + "/video.mjpg", options);
    const int64_t t0 = NowMs();
    ASSERT_TRUE(d.Open());
    EXPECT_LT(NowMs() - t0, 500) << "opening an unreachable camera must not hold the window";
    ASSERT_TRUE(WaitFor([&] { return listener.AcceptTimes().size() >= 6; }, 10000));
    d.Close();
    const auto times = listener.AcceptTimes();
    // Gaps: 150, 300, 600, 600, 600 ms (plus the time of one attempt).
    const int64_t expected[] = {150, 300, 600, 600, 600};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(times[i + 1] - times[i], expected[i] + 40, 120) << "gap " << i;
    // Lost once, however often the retry fails.
    EXPECT_EQ(log.Count(StreamEvent::Kind::Lost), 1u);
    EXPECT_EQ(log.Count(StreamEvent::Kind::Restored), 0u);
    EXPECT_EQ(d.Format().width, StreamDriver::kFallbackWidth);
}

TEST_F(StreamDriverTest, CloseDoesNotHangOnASilentServer) {
    RawListener listener(/*hangUp=*/false);
    StreamOptions options;
    options.firstFrameWaitMs = 300;
    options.connectTimeoutMs = 60000;
    options.stallTimeoutMs = 60000;
    StreamDriver d("http://127.0.0.1:" + std::to_string(listener.Port()) + "/", options);
    ASSERT_TRUE(d.Open());
    ASSERT_TRUE(WaitFor([&] { return !listener.AcceptTimes().empty(); }, 3000));
    const int64_t t0 = NowMs();
    d.Close();
    EXPECT_LT(NowMs() - t0, 1000);
    std::vector<uint8_t> frame;
    EXPECT_EQ(d.TakeFrame(frame), FrameResult::NoFrame);
}

TEST_F(StreamDriverTest, ASilentStreamCountsAsLost) {
    RawListener listener(/*hangUp=*/false);
    EventLog log;
    StreamOptions options;
    options.onEvent = log.Sink();
    options.firstFrameWaitMs = 0;
    options.connectTimeoutMs = 700;
    options.stallTimeoutMs = 700;
    StreamDriver d("http://127.0.0.1:" + std::to_string(listener.Port()) + "/", options);
    ASSERT_TRUE(d.Open());
    ASSERT_TRUE(WaitFor([&] { return log.Count(StreamEvent::Kind::Lost) == 1; }, 5000));
}

TEST_F(StreamDriverTest, DriverEntryNamesTheSourceWithoutItsPassword) {
    const std::string file = BarsFile("entry.mp4", 1, "320x240");
    auto entry = qv::capture::StreamDriverEntry("Garage", "rtsp://u:pw@cam.local/live");
    EXPECT_EQ(entry.description, "Garage");
    EXPECT_EQ(entry.version, "rtsp://***@cam.local/live");
    auto fileEntry = qv::capture::StreamDriverEntry("Clip", file);
    qv::capture::SetExtraDrivers({fileEntry});
    auto list = qv::capture::ListDrivers();
    qv::capture::SetExtraDrivers({});
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.back().description, "Clip");
    auto driver = list.back().create();
    ASSERT_TRUE(driver->Open());
    std::vector<uint8_t> frame;
    const int64_t end = NowMs() + 3000;
    FrameResult r = FrameResult::NoFrame;
    while (NowMs() < end && (r = driver->TakeFrame(frame)) != FrameResult::Frame)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(r, FrameResult::Frame);
    ExpectBars(driver->Format(), frame, 24);
}

}  // namespace
