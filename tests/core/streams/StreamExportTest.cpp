#include <QApplication>
#include <QWidget>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "QuorCore.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TestSupport.h"

namespace {

// Lets the window thread deliver frames and events for a while.
void Pump(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

class StreamExport : public ::testing::Test {
  protected:
    void TearDown() override {
        QvCleanup();
        QvSetStreamSources(nullptr, nullptr, 0);
    }
    QWidget host_;
};

TEST_F(StreamExport, VideoFileIsListedByNameAndOpensInItsOwnSize) {
    if (qvtest::FindProgram("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
    qvtest::TempDir dir;
    const std::string file = dir.File("porch.mp4");
    const auto made =
        qvtest::RunProgram({qvtest::FindProgram("ffmpeg"), "-v", "error", "-f", "lavfi", "-i",
                            "testsrc=size=160x120:rate=15:duration=1", "-pix_fmt", "yuv420p", file},
                           {{"PATH", "/usr/bin:/bin"}});
    ASSERT_TRUE(qvtest::FileExists(file)) << made.Err;

    const char* names[] = {"Porch"};
    const char* urls[] = {file.c_str()};
    ASSERT_EQ(QvSetStreamSources(names, urls, 1), 1);
    ASSERT_EQ(QvStartup(), 1);
    ASSERT_GE(QvGetDeviceCount(), 1);
    const int device = QvGetDeviceNo(const_cast<char*>("Porch"));
    ASSERT_GE(device, 0);

    QvSTARTUPDEVICEINFO info{&host_, &host_};
    ASSERT_EQ(QvStartupDevice(&info, device), 1);
    BITMAPINFOHEADER header{};
    ASSERT_EQ(QvGetCaptureDeviceInfo(&header), 1);
    EXPECT_EQ(header.biWidth, 160);
    EXPECT_EQ(header.biHeight, 120);
    EXPECT_EQ(header.biBitCount, 24);
    EXPECT_EQ(QvCleanupDevice(), 1);
}

TEST_F(StreamExport, UnreachableCameraReportsItsLossWithoutItsPassword) {
    const int port = qvtest::FreePort();
    const std::string url = "rtsp://viewer:s3cret@127.0.0.1:" + std::to_string(port) + "/cam";
    const char* names[] = {"Gate"};
    const char* urls[] = {url.c_str()};
    ASSERT_EQ(QvSetStreamSources(names, urls, 1), 1);
    ASSERT_EQ(QvStartup(), 1);
    const int count = QvGetDeviceCount();
    ASSERT_GE(count, 1);
    for (int i = 0; i < count; ++i) {
        QvDEVICEINFO d{};
        if (QvGetDeviceInfo(&d, i)) {
            EXPECT_EQ(std::string(d.szDeviceName).find("s3cret"), std::string::npos);
        }
    }
    const int device = QvGetDeviceNo(const_cast<char*>("Gate"));
    ASSERT_GE(device, 0);
    QvSTARTUPDEVICEINFO info{&host_, &host_};
    ASSERT_EQ(QvStartupDevice(&info, device), 1);

    int kind = 0;
    char name[8] = {};
    bool seen = false;
    for (int i = 0; i < 100 && !seen; ++i) {
        Pump(50);
        seen = QvTakeStreamEvent(&kind, name, sizeof name) == 1;
    }
    ASSERT_TRUE(seen) << "no loss reported for an unreachable camera";
    EXPECT_EQ(kind, QV_STREAM_LOST);
    EXPECT_STREQ(name, "Gate");
    EXPECT_EQ(QvCleanupDevice(), 1);
}

TEST_F(StreamExport, NamesAreCutToTheCallersBuffer) {
    const int port = qvtest::FreePort();
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/x";
    const char* names[] = {"Backyard camera"};
    const char* urls[] = {url.c_str()};
    ASSERT_EQ(QvSetStreamSources(names, urls, 1), 1);
    ASSERT_EQ(QvStartup(), 1);
    QvGetDeviceCount();
    QvSTARTUPDEVICEINFO info{&host_, &host_};
    ASSERT_EQ(QvStartupDevice(&info, QvGetDeviceNo(const_cast<char*>("Backyard camera"))), 1);
    char name[5];
    std::memset(name, 'x', sizeof name);
    int kind = 0;
    bool seen = false;
    for (int i = 0; i < 100 && !seen; ++i) {
        Pump(50);
        seen = QvTakeStreamEvent(&kind, name, sizeof name) == 1;
    }
    ASSERT_TRUE(seen);
    EXPECT_STREQ(name, "Back");
}

}  // namespace

int main(int argc, char** argv) {
    // Test discovery runs this without the test's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
