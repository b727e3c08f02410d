// The stream camera against real sources made here by ffmpeg (a looping video file and an
// HTTP MJPEG stream cut and restored while watched), servers that stay silent or hang up,
// and the credentials in camera URLs, which never reach what is shown, logged or printed.
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/capture/stream/StreamDriver.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;
using qv::capture::FrameResult;
using qv::capture::LinkState;
using qv::capture::StreamDriver;
using qv::capture::StreamEvent;
using qv::capture::StreamOptions;
using qv::capture::VideoFormat;

namespace {

// Green of pixel (x, y) counted from the top-left of a delivered frame.
int GreenAt(const VideoFormat& f, const std::vector<uint8_t>& frame, int x, int y) {
    if (f.compression == qv::bitmap::kYuy2) {  // full-range BT.601, as JPEG sends it
        const uint8_t* g = frame.data() + ((f.width + 1) / 2) * 4 * y + (x / 2) * 4;
        return static_cast<int>(g[(x % 2) * 2] - 0.344 * (g[1] - 128) - 0.714 * (g[3] - 128));
    }
    return frame[((f.width * 3 + 3) & ~3u) * (f.height - 1 - y) + x * 3 + 1];  // bottom-up
}

// pal100bars: white, yellow, cyan, green, magenta, red, blue, black; green in the first four.
void ExpectBars(const VideoFormat& f, const std::vector<uint8_t>& frame, int fromRow = 0) {
    ASSERT_EQ(frame.size(), f.imageSize);
    const int bar = static_cast<int>(f.width) / 8;
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(GreenAt(f, frame, i * bar + bar / 2, (fromRow + f.height) / 2), i < 4 ? 255 : 0,
                    30)
            << "bar " << i;
}

// Starts the sources: a looping video file and an HTTP MJPEG camera, both made by ffmpeg;
// collects every event the driver under test reports.
class StreamDriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ffmpeg_ = qvtest::FindProgram("ffmpeg");
        if (ffmpeg_.empty()) GTEST_SKIP() << "ffmpeg is not installed";
        qv::capture::TakeStreamEvents();  // forget earlier tests' events
        options_.onEvent = [this](const StreamEvent& e) {
            std::lock_guard<std::mutex> lock(mu_);
            events_.push_back(e);
        };
        options_.firstRetryMs = 100;
        options_.maxRetryMs = 400;
    }
    std::vector<std::string> Ffmpeg(std::vector<std::string> args) {
        args.insert(args.begin(), {ffmpeg_, "-nostdin", "-loglevel", "error", "-y"});
        return args;
    }
    // One second of 640 x 480 colour bars at ten frames a second under a green band across
    // the top 80 rows, as H.264.
    std::string MakeClip() {
        const std::string file = dir_.File("loop.mp4");
        auto made = qvtest::RunProgram(
            Ffmpeg(
                {"-f", "lavfi", "-i",
                 "pal100bars=size=640x480:rate=10:duration=1,drawbox=w=640:h=80:color=lime:t=fill",
                 "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "10", file}),
            {{"PATH", "/usr/bin:/bin"}});
        EXPECT_EQ(made.ExitCode, 0) << made.Err;
        return file;
    }
    // A camera serving 320 x 240 colour bars as 4:2:2 MJPEG over HTTP on port_; it listens
    // once ffmpeg is up.
    std::unique_ptr<qvtest::ChildProcess> ServeMjpeg() {
        return std::make_unique<qvtest::ChildProcess>(
            Ffmpeg({"-re", "-f", "lavfi", "-i", "pal100bars=size=320x240:rate=10", "-c:v", "mjpeg",
                    "-pix_fmt", "yuvj422p", "-q:v", "2", "-f", "mpjpeg", "-listen", "1",
                    "http://127.0.0.1:" + std::to_string(port_) + "/"}));
    }
    size_t Count(StreamEvent::Kind kind) {
        std::lock_guard<std::mutex> lock(mu_);
        return std::count_if(events_.begin(), events_.end(),
                             [&](auto& e) { return e.kind == kind; });
    }
    bool NextFrame(StreamDriver& d) {
        bool got = false;  // taking a frame removes it, so remember that one came
        return qvtest::WaitFor(
            [&] { return got = got || d.TakeFrame(frame_) == FrameResult::Frame; }, 8000);
    }
    std::string ffmpeg_;
    const int port_ = qvtest::FreePort();
    qvtest::TempDir dir_;
    StreamOptions options_;
    std::mutex mu_;
    std::vector<StreamEvent> events_;
    std::vector<uint8_t> frame_;
};

TEST_F(StreamDriverTest, VideoFileLoopsAtItsPaceInItsSizes) {
    StreamDriver d(MakeClip(), options_);
    ASSERT_TRUE(d.Open());
    EXPECT_EQ(d.Format(), (VideoFormat{640, 480, 24, 0, 640 * 3 * 480}));
    EXPECT_EQ(d.Link(), LinkState::Live);
    int frames = 0;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < 2500ms) {
        if (d.TakeFrame(frame_) != FrameResult::Frame) {
            std::this_thread::sleep_for(15ms);
            continue;
        }
        ++frames;
        EXPECT_NEAR(GreenAt(d.Format(), frame_, 600, 10), 255, 30) << "the band is on top";
        ExpectBars(d.Format(), frame_, 80);
    }
    // The one-second file loops, at ten frames a second rather than as fast as it decodes.
    EXPECT_GE(frames, 15);
    EXPECT_LE(d.FramesDecoded(), 40u);
    // Half and quarter size; frames follow the choice at once.
    const VideoFormat quarter{160, 120, 24, 0, 160 * 3 * 120};
    EXPECT_EQ(d.Formats().back(), quarter);
    EXPECT_FALSE(d.SetFormat(VideoFormat{123, 45, 24, 0, 123 * 45 * 3}));
    ASSERT_TRUE(d.SetFormat(quarter));
    ASSERT_TRUE(NextFrame(d));
    EXPECT_EQ(d.Format(), quarter);
    ExpectBars(quarter, frame_, 20);
    EXPECT_EQ(Count(StreamEvent::Kind::Lost), 0u) << "a looping file is never lost";
    EXPECT_FALSE(StreamDriver(dir_.File("nothing-here.mp4")).Open());
}

TEST_F(StreamDriverTest, HttpMjpegStreamIsYuy2AndComesBackAfterACut) {
    auto server = ServeMjpeg();
    testing::internal::CaptureStderr();  // what it prints must not hold the password either
    options_.name = "Porch";
    options_.firstFrameWaitMs = 8000;
    StreamDriver d("http://watcher:s3cr3tPw@127.0.0.1:" + std::to_string(port_) + "/", options_);
    ASSERT_TRUE(d.Open());  // until the server listens the driver retries
    ASSERT_TRUE(NextFrame(d));
    // A 4:2:2 JPEG stream is handed out as YUY2 without going through RGB.
    EXPECT_EQ(d.Format(), (VideoFormat{320, 240, 16, qv::bitmap::kYuy2, 320 * 2 * 240}));
    ExpectBars(d.Format(), frame_);
    EXPECT_EQ(d.Link(), LinkState::Live);
    const size_t lostBefore = Count(StreamEvent::Kind::Lost);
    server->Stop();  // the camera loses power
    ASSERT_TRUE(
        qvtest::WaitFor([&] { return Count(StreamEvent::Kind::Lost) == lostBefore + 1; }, 10000));
    EXPECT_EQ(d.Link(), LinkState::Lost);
    d.TakeFrame(frame_);  // the last picture from before the cut
    EXPECT_EQ(d.TakeFrame(frame_), FrameResult::NoFrame);
    server = ServeMjpeg();
    ASSERT_TRUE(qvtest::WaitFor([&] { return d.Link() == LinkState::Live; }, 10000));
    ASSERT_TRUE(NextFrame(d));
    ExpectBars(d.Format(), frame_);
    d.Close();
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed.find("s3cr3tPw"), std::string::npos) << printed;
    // The engine's queue saw the loss and the return, in order, without the password.
    const auto queued = qv::capture::TakeStreamEvents();
    ASSERT_GE(queued.size(), 2u);
    EXPECT_EQ(queued[queued.size() - 2].kind, StreamEvent::Kind::Lost);
    EXPECT_EQ(queued.back().kind, StreamEvent::Kind::Restored);
    for (const auto& e : queued) {
        EXPECT_EQ(e.name, "Porch");
        EXPECT_EQ(e.url, "http://***@127.0.0.1:" + std::to_string(port_) + "/");
        EXPECT_EQ(e.detail.find("s3cr3tPw"), std::string::npos) << e.detail;
    }
}

TEST_F(StreamDriverTest, SilentOrHangingUpServersAreLostOnceAndNeverHoldTheWindow) {
    options_.firstFrameWaitMs = 0;
    options_.connectTimeoutMs = options_.stallTimeoutMs = 700;
    for (bool hangUp : {false, true}) {
        qvtest::ScriptedServer server;
        server.StepTimeout(300);
        hangUp ? server.Close() : server.Pause(1500);
        ASSERT_TRUE(server.Start());
        events_.clear();
        StreamDriver d("http://127.0.0.1:" + std::to_string(server.Port()) + "/", options_);
        ASSERT_TRUE(d.Open());
        EXPECT_TRUE(hangUp || d.Link() == LinkState::Connecting);
        EXPECT_EQ(d.TakeFrame(frame_), FrameResult::NoFrame);
        ASSERT_TRUE(qvtest::WaitFor([&] { return Count(StreamEvent::Kind::Lost) == 1; }, 5000));
        EXPECT_EQ(d.Link(), LinkState::Lost);
        std::this_thread::sleep_for(800ms);  // several retries, refused
        EXPECT_EQ(Count(StreamEvent::Kind::Lost), 1u);
        EXPECT_EQ(Count(StreamEvent::Kind::Restored), 0u);
        EXPECT_EQ(d.Format().width, StreamDriver::kFallbackWidth);
    }
}

TEST(StreamUrl, RedactsCredentialsAndSecretParameters) {
    using qv::capture::RedactUrl;
    const std::pair<const char*, const char*> cases[] = {
        {"rtsp://admin:hunter2@192.168.1.20:554/stream1", "rtsp://***@192.168.1.20:554/stream1"},
        {"rtsp://admin@cam/live", "rtsp://***@cam/live"},
        // Unescaped "@", "/", "?" and "#" in a password: over-redact rather than leak.
        {"rtsp://admin:p@ss@cam/live", "rtsp://***@cam/live"},
        {"rtsp://admin:pa/ss@cam/live", "rtsp://***@cam/live"},
        {"http://admin:pa?ss@cam/video.mjpg", "http://***@cam/video.mjpg"},
        {"rtsp://admin:pa#ss@cam/live", "rtsp://***@cam/live"},
        {"http://cam/videostream.cgi?user=admin&pwd=12345&rate=0",
         "http://cam/videostream.cgi?user=admin&pwd=***&rate=0"},
        {"http://cam/snap?Password=x;token=abc#frag",
         "http://cam/snap?Password=***;token=***#frag"},
        {"HTTPS://u:p@host/live.m3u8?sig=zz", "HTTPS://***@host/live.m3u8?sig=***"},
        {"rtsp://cam.local:8554/live", "rtsp://cam.local:8554/live"},
        {"http://cam/a?mode=1&key", "http://cam/a?mode=1&key"},
        {"/home/me/videos/porch.mp4", "/home/me/videos/porch.mp4"},
        {"://x@y", "://x@y"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(RedactUrl(in), out) << in;
    EXPECT_EQ(qv::capture::RedactText("to rtsp://a:b@h:554/x failed; retry \"http://c:d@e/f\"\n"),
              "to rtsp://***@h:554/x failed; retry \"http://***@e/f\"\n");
    EXPECT_EQ(qv::capture::RedactText("tcp://127.0.0.1:80?timeout=5"),
              "tcp://127.0.0.1:80?timeout=5");
    for (const char* file : {"/srv/clip.mp4", "clip.mp4", "file:///srv/clip.mp4", "/srv/a://x.mp4"})
        EXPECT_TRUE(qv::capture::IsLocalFileUrl(file)) << file;
    for (const char* net : {"rtsp://cam/live", "http://cam/live.m3u8"})
        EXPECT_FALSE(qv::capture::IsLocalFileUrl(net)) << net;
}

}  // namespace
