// The device side of the core library through its C interface: device list, session,
// state rules, motion levels, captures and the driver dialogs, on scripted cameras.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QSpinBox>
#include <QTimer>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "core/src/CoreState.h"
#include "tests/core/device/DeviceFixture.h"

namespace qvtest {
namespace {

using qv::capture::VideoFormat;

// Answers the next modal dialog with `act` once it shows.
void WhenDialogShows(std::function<void(QDialog*)> act) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            timer->deleteLater();
            timer->stop();
            act(dlg);
        }
    });
    timer->start(10);
}

// A frame with a gentle pattern, so that no byte is at the rails.
std::vector<uint8_t> Pattern(const VideoFormat& f) {
    std::vector<uint8_t> frame = SolidFrame(f, 0);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(60 + (i * 7) % 100);
    return frame;
}

// `count` bytes, spread over the frame, raised by `delta`.
std::vector<uint8_t> Changed(std::vector<uint8_t> frame, size_t count, int delta) {
    const size_t step = frame.size() / (count + 1);
    for (size_t k = 1; k <= count; ++k)
        frame[step * k] = static_cast<uint8_t>(frame[step * k] + delta);
    return frame;
}

TEST_F(DeviceTest, LibraryFrameAndDeviceList) {
    EXPECT_EQ(QvCleanup(), 0);
    auto a = std::make_shared<ScriptedSource>(Rgb24(32, 24));
    UseCameras({a, a, a, a}, {"Cam A", "cam a", std::string(400, 'd')});
    EXPECT_EQ(QvStartup(), 0);
    EXPECT_EQ(qv::core::State().tempDir, temp_.Path() + "/");
    QvDEVICEINFO info;
    // Only the count already known is consulted.
    EXPECT_EQ(QvGetDeviceInfo(&info, 0), 0);
    // A name differing only in case is skipped (its slot stays empty); long ones are cut.
    EXPECT_EQ(QvGetDeviceCount(), 3);
    ASSERT_EQ(QvGetDeviceInfo(&info, 0), 1);
    EXPECT_STREQ(info.szDeviceName, "Cam A");
    ASSERT_EQ(QvGetDeviceInfo(&info, 1), 1);
    EXPECT_STREQ(info.szDeviceName, "");
    ASSERT_EQ(QvGetDeviceInfo(&info, 2), 1);
    EXPECT_EQ(std::strlen(info.szDeviceName), 255u);
    EXPECT_EQ(QvGetDeviceInfo(&info, -1), 0);
    char exact[] = "Cam A", other[] = "cam a";
    EXPECT_EQ(QvGetDeviceNo(exact), 0);
    EXPECT_EQ(QvGetDeviceNo(other), -1);
    // The list stays as enumerated until the next start-up; an empty one is asked again.
    qv::capture::SetExtraDrivers({});
    EXPECT_EQ(QvGetDeviceCount(), 3);
    ASSERT_EQ(QvCleanup(), 1);
    ASSERT_EQ(QvStartup(), 1);
    EXPECT_EQ(QvGetDeviceCount(), 0);
    qv::capture::SetExtraDrivers({ScriptedEntry("Late Camera", a)});
    EXPECT_EQ(QvGetDeviceCount(), 1);
    // The log line goes to QvLog.log in the working folder.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(temp_.Path().c_str()), 0);
    char text[] = "abc";
    QvCoreLogOutputFile(text);
    QvCoreLogOutputFile(text);
    QvCoreLogOutputFile(nullptr);
    EXPECT_EQ(ReadFile(temp_.File("QvLog.log")), "abc\nabc\n");
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(DeviceTest, RefusedWithoutADevice) {
    auto source = std::make_shared<ScriptedSource>(Rgb24(32, 24));
    UseCameras({source});
    ASSERT_EQ(QvGetDeviceCount(), 1);
    QvSTARTUPDEVICEINFO info{host_.get(), host_.get()};
    int started = -1;  // the session needs the window thread
    std::thread([&] { started = QvStartupDevice(&info, 0); }).join();
    EXPECT_EQ(started, 0);
    EXPECT_EQ(QvStartupDevice(&info, 1), 0);
    source->SetFailOpen(true);
    EXPECT_EQ(QvStartupDevice(&info, 0), 0);
    EXPECT_EQ(QvGetCurDevice(), -1);
    unsigned long value = 777;
    for (unsigned long id : {QV_DS_DISPLAY_MODE, QV_DS_WINDOW_WIDTH, QV_DS_CAPTURE_WINDOW,
                             QV_DS_MOTION_LEVEL, QV_DS_DEVICE_LINK})
        EXPECT_EQ(QvGetDeviceState(id, &value), 0) << id;
    EXPECT_EQ(value, 777u);
    BITMAPINFOHEADER h{};
    char path[] = "x.bmp";
    EXPECT_EQ(QvSetDeviceState(QV_DS_MOTION_MODE, QV_MOTION_MEASURE), 0);
    EXPECT_EQ(QvGetCaptureDeviceInfo(&h), 0);
    EXPECT_EQ(QvOpenDialog(QV_DLG_SOURCE), 0);
    EXPECT_EQ(QvCaptureSingleFrame(path, 0), 0);
    EXPECT_EQ(QvStartCapture(path, 0, 1), 0);
    EXPECT_EQ(QvStopCapture(), 0);
    EXPECT_EQ(QvCleanupDevice(), 0);
    EXPECT_FALSE(source->IsOpen());
}

TEST_F(DeviceTest, SessionStatesAndPlacement) {
    auto source = OpenCamera(Rgb24(160, 120));
    QvSTARTUPDEVICEINFO info{host_.get(), host_.get()};
    EXPECT_EQ(QvStartupDevice(&info, 0), 0);
    EXPECT_TRUE(source->IsOpen());
    EXPECT_EQ(Session()->Preview()->parentWidget(), host_.get());
    EXPECT_EQ(Session()->PreviewRateMs(), 17);
    // Refused values leave the state as it was.
    for (auto [id, value] : std::vector<std::pair<unsigned long, unsigned long>>{
             {QV_DS_DISPLAY_MODE, QV_DISPLAY_OVERLAY},
             {QV_DS_DISPLAY_MODE, 3},
             {QV_DS_DISPLAY_CAPS, 7},
             {QV_DS_MOTION_LEVEL, 7},
             {QV_DS_MOTION_MODE, 3},
             {0x1234, 1}})
        EXPECT_EQ(QvSetDeviceState(id, value), 0) << id;
    EXPECT_EQ(Get(QV_DS_DISPLAY_MODE), QV_DISPLAY_NONE);
    QvCoreSetPreviewRate(5);
    QvCoreSetPreviewRate(0);
    EXPECT_EQ(Session()->PreviewRateMs(), 200);

    // Without a stored size the image size; stored values count at the next display change.
    EXPECT_EQ(Get(QV_DS_WINDOW_WIDTH), 160u);
    for (auto [id, value] :
         {std::pair{QV_DS_WINDOW_X, 8ul}, {QV_DS_WINDOW_Y, 9ul}, {QV_DS_WINDOW_WIDTH, 320ul}})
        ASSERT_EQ(QvSetDeviceState(id, value), 1);
    EXPECT_EQ(Get(QV_DS_WINDOW_WIDTH), 160u);  // width alone is not a size
    EXPECT_EQ(Session()->Preview()->geometry(), QRect(0, 0, 640, 480));
    ASSERT_EQ(QvSetDeviceState(QV_DS_DISPLAY_MODE, QV_DISPLAY_PREVIEW), 1);
    EXPECT_FALSE(Session()->Preview()->Scaling());
    EXPECT_EQ(Session()->Preview()->geometry(), QRect(8, 9, 160, 120));
    ASSERT_EQ(QvSetDeviceState(QV_DS_WINDOW_HEIGHT, 240), 1);
    ASSERT_EQ(QvSetDeviceState(QV_DS_DISPLAY_MODE, QV_DISPLAY_PREVIEW), 1);
    EXPECT_TRUE(Session()->Preview()->Scaling());
    EXPECT_EQ(Session()->Preview()->geometry(), QRect(8, 9, 320, 240));
    EXPECT_TRUE(Session()->Previewing());
    // Display off stops the preview and zeroes the level.
    ASSERT_EQ(QvSetDeviceState(QV_DS_MOTION_MODE, QV_MOTION_MEASURE), 1);
    GrabLevel(source, SolidFrame(source->Format(), 0));
    EXPECT_GT(GrabLevel(source, SolidFrame(source->Format(), 200)), 0);
    ASSERT_EQ(QvSetDeviceState(QV_DS_DISPLAY_MODE, QV_DISPLAY_NONE), 1);
    EXPECT_FALSE(Session()->Previewing());
    EXPECT_EQ(Get(QV_DS_MOTION_LEVEL), 0u);

    // The caller's 40-byte header gets 40 bytes and not one more.
    ASSERT_EQ(QvCleanup(), 1);
    EXPECT_FALSE(source->IsOpen());
    source = OpenCamera(Rgb565(176, 144));
    struct {
        BITMAPINFOHEADER header;
        unsigned char canary[16];
    } buf;
    std::memset(&buf, 0xA5, sizeof buf);
    ASSERT_EQ(QvGetCaptureDeviceInfo(&buf.header), 1);
    EXPECT_EQ(buf.header.biSize, 40u);
    EXPECT_EQ(buf.header.biWidth, 176);
    EXPECT_EQ(buf.header.biCompression, QV_BI_BITFIELDS);
    EXPECT_EQ(buf.header.biSizeImage, 176u * 144 * 2);
    for (unsigned char c : buf.canary) EXPECT_EQ(c, 0xA5);
}

// Motion levels: each step's frame is the base with an edit, and the level it must give.
using Edit = std::function<void(std::vector<uint8_t>&)>;
struct LevelCase {
    const char* name;
    VideoFormat format;
    int fill;  // the base frame: this byte everywhere, or the pattern for -1
    std::vector<std::pair<Edit, long>> steps;
};

Edit Same() {
    return [](std::vector<uint8_t>&) {};
}
Edit Raise(size_t count, int delta) {
    return [=](std::vector<uint8_t>& f) { f = Changed(f, count, delta); };
}
Edit AddAll(int delta) {
    return [=](std::vector<uint8_t>& f) {
        for (auto& b : f) b = static_cast<uint8_t>(b + delta);
    };
}
Edit Set(size_t from, size_t step, uint8_t value) {
    return [=](std::vector<uint8_t>& f) {
        for (size_t i = from; i < f.size(); i += step) f[i] = value;
    };
}
Edit At(size_t a, size_t b, uint8_t value) {
    return [=](std::vector<uint8_t>& f) { f[a] = f[b] = value; };
}

class MotionLevels : public DeviceTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(MotionLevels, EachStepGivesItsLevel) {
    const LevelCase& c = GetParam();
    auto source = OpenCamera(c.format);
    ASSERT_EQ(QvSetDeviceState(QV_DS_MOTION_MODE, QV_MOTION_MEASURE), 1);
    const std::vector<uint8_t> base = c.fill < 0 ? Pattern(c.format) : SolidFrame(c.format, c.fill);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        std::vector<uint8_t> frame = base;
        c.steps[i].first(frame);
        EXPECT_EQ(GrabLevel(source, frame), c.steps[i].second) << "step " << i;
    }
}

// The first frame after the start is never motion: nothing came before it.
INSTANTIATE_TEST_SUITE_P(
    Table, MotionLevels,
    ::testing::Values(
        // 10,000 bytes differing by 120: S = 70,000, D = 7, level 9,993; a faint change of 40
        // in every byte counts nothing.
        LevelCase{"Rgb24",
                  Rgb24(320, 240),
                  -1,
                  {{Same(), 0},
                   {AddAll(40), 0},
                   {Same(), 0},
                   {Raise(10000, 120), 9993},
                   {Raise(10000, 120), 0}}},
        // 16 x 16 pixels: D = 0. A sum of 10 keeps the reference, 11 replaces it.
        LevelCase{
            "ReferenceAtEleven",
            Rgb24(16, 16),
            -1,
            {{Same(), 0}, {Raise(10, 50), 10}, {Same(), 0}, {Raise(11, 50), 11}, {Same(), 11}}},
        // Steps of 30 from the last frame but 60 from the reference add up.
        LevelCase{"SlowChanges",
                  Rgb24(16, 16),
                  -1,
                  {{Same(), 0}, {Raise(20, 30), 0}, {Raise(20, 60), 20}}},
        // Bit 10 is the low red bit in 5-5-5 (nothing) but the top green bit in 5-6-5 (7).
        LevelCase{"Rgb555", Rgb555(16, 16), 0, {{Same(), 0}, {Set(1, 2, 4), 0}}},
        LevelCase{"Rgb565", Rgb565(16, 16), 0, {{Same(), 0}, {Set(1, 2, 4), 7 * 256}}},
        // One group's luma up by 122: two pixels differ by 122 in R, G and B.
        LevelCase{"Yuy2", Yuy2(16, 16), 128, {{Same(), 0}, {At(0, 2, 250), 42}}},
        LevelCase{"Uyvy", Uyvy(16, 16), 128, {{Same(), 0}, {At(1, 3, 250), 42}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceTest, ShowModeAndTheCapturedFrameIsMeasuredToo) {
    auto source = OpenCamera(Rgb24(32, 24));
    ASSERT_EQ(QvSetDeviceState(QV_DS_DISPLAY_MODE, QV_DISPLAY_PREVIEW), 1);
    ASSERT_EQ(QvSetDeviceState(QV_DS_MOTION_MODE, QV_MOTION_SHOW), 1);
    const std::vector<uint8_t> still = Pattern(source->Format());
    GrabLevel(source, still);
    ASSERT_EQ(GrabLevel(source, still), 0);
    // A bright spot in the bottom row, captured from the capture thread as the engine does.
    std::vector<uint8_t> moved = still;
    for (int i = 0; i < 60; ++i) moved[i * 3] = static_cast<uint8_t>(moved[i * 3] + 100);
    source->Queue(moved);
    std::vector<char> path = Path("frame.bmp");
    int result = -1;
    OnOtherThread([&] { result = QvCaptureSingleFrame(path.data(), 0); });
    ASSERT_EQ(result, 1);
    // The capture's frame counts as motion: the level does not drop to nothing.
    EXPECT_GT(Get(QV_DS_MOTION_LEVEL), 0u);
    // The file holds the picture as it came; the preview shows the difference.
    const std::string bmp = ReadFile(temp_.File("frame.bmp"));
    ASSERT_EQ(bmp.size(), 54 + moved.size());
    EXPECT_EQ(bmp.compare(54, moved.size(), std::string(moved.begin(), moved.end())), 0);
    QImage shown = Session()->Preview()->ShownImage();
    EXPECT_EQ(qBlue(shown.pixel(0, 23)), 200);
    EXPECT_EQ(qGreen(shown.pixel(5, 5)), 0);
    EXPECT_EQ(GrabLevel(source, moved), 0);  // the reference took it
    // In mode 2 the picture stays as it came.
    ASSERT_EQ(QvSetDeviceState(QV_DS_MOTION_MODE, QV_MOTION_MEASURE), 1);
    GrabLevel(source, still);
    shown = Session()->Preview()->ShownImage();
    EXPECT_EQ(qBlue(shown.pixel(0, 23)), still[0]);
    EXPECT_EQ(qGreen(shown.pixel(0, 23)), still[1]);
}

class SingleFrameJpeg : public DeviceTest, public ::testing::WithParamInterface<VideoFormat> {};

TEST_P(SingleFrameJpeg, DecodesToThePicture) {
    auto source = OpenCamera(GetParam());
    source->Queue(GreyFrame(GetParam(), 200, 60));
    std::vector<char> path = Path("frame.jpg");
    int result = -1;
    OnOtherThread([&] { result = QvCaptureSingleFrame(path.data(), QV_CAPTURE_JPEG | 0x50); });
    EXPECT_EQ(result, 1);
    const DecodedJpeg jpeg = DecodeJpegFile(temp_.File("frame.jpg"));
    ASSERT_TRUE(jpeg.ok);
    ASSERT_EQ(jpeg.width, 64);
    ASSERT_EQ(jpeg.height, 48);
    EXPECT_EQ(jpeg.quant0, JpegQuant0(0x50));
    EXPECT_NEAR(jpeg.rgb[(5 * 64 + 5) * 3 + 1], 200, 8) << "top";
    EXPECT_NEAR(jpeg.rgb[(40 * 64 + 5) * 3 + 1], 60, 8) << "bottom";
    EXPECT_FALSE(FileExists(temp_.File("_QV0000_")));
    EXPECT_EQ(QvIsCapturing(), 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, SingleFrameJpeg,
                         ::testing::Values(Rgb24(64, 48), Rgb565(64, 48), Rgb555(64, 48),
                                           Yuy2(64, 48), Uyvy(64, 48)));

TEST_F(DeviceTest, AGrabThatNeverComesGivesUpAndRefusesOthersMeanwhile) {
    auto source = OpenCamera(Rgb24(32, 24));
    ASSERT_EQ(QvSetDeviceState(QV_DS_MOTION_MODE, QV_MOTION_MEASURE), 1);
    GrabLevel(source, SolidFrame(source->Format(), 0));
    ASSERT_GT(GrabLevel(source, SolidFrame(source->Format(), 200)), 0);
    std::vector<char> path = Path("never.bmp");
    std::atomic<int> result{-1};
    std::thread t([&] { result = QvCaptureSingleFrame(path.data(), 0); });
    ASSERT_TRUE(WaitFor([] { return QvIsCapturing() == 1; }));
    EXPECT_EQ(QvOpenDialog(QV_DLG_FORMAT), 0);
    EXPECT_EQ(QvCaptureSingleFrame(path.data(), 0), 0);
    EXPECT_EQ(QvStartCapture(path.data(), 0, 1), 0);
    WaitFor([&] { return result.load() != -1; }, 5000);
    t.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(FileExists(temp_.File("never.bmp")));
    EXPECT_EQ(Get(QV_DS_MOTION_LEVEL), 0u);  // no frame: the old level is stale
    EXPECT_EQ(QvIsCapturing(), 0);
}

TEST_F(DeviceTest, EverySequenceCaptureSavesItsFile) {
    auto source = OpenCamera(Rgb24(64, 48));
    source->SetRepeatLast(true);
    source->Queue(Pattern(source->Format()));
    std::vector<char> first = Path("first.avi"), second = Path("second.avi");
    EXPECT_EQ(QvStartCapture(first.data(), 0, 1), 1);
    int result = -1;
    OnOtherThread([&] { result = QvStartCapture(second.data(), 0, 1); });
    EXPECT_EQ(result, 1);
    if (FindProgram("ffprobe").empty()) GTEST_SKIP() << "ffprobe is not installed";
    for (const char* name : {"first.avi", "second.avi"}) {
        auto probe = ProbeVideo(temp_.File(name));
        EXPECT_EQ(probe["error"], "") << name;
        EXPECT_EQ(probe["codec_name"], "rawvideo") << name;
        EXPECT_EQ(probe["width"] + "x" + probe["height"], "64x48");
        EXPECT_GE(std::atoi(probe["nb_read_frames"].c_str()), 12) << name;
        EXPECT_LE(std::atoi(probe["nb_read_frames"].c_str()), 17) << name;
    }
    EXPECT_FALSE(FileExists(temp_.File("_QV0001_")));
    EXPECT_EQ(Get(QV_DS_CAPTURE_FILE_EXISTS), 1u);
    EXPECT_EQ(QvIsCapturing(), 0);
    // Without a limit it runs until stopped from another thread.
    std::atomic<int> stopped{-1};
    std::thread stopper([&] {
        while (QvIsCapturing() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stopped = QvStopCapture();
    });
    EXPECT_EQ(QvStartCapture(first.data(), 0, 0), 1);
    stopper.join();
    EXPECT_EQ(stopped.load(), 1);
    EXPECT_EQ(QvStopCapture(), 0);
}

TEST_F(DeviceTest, ACameraConnectingOrVanishedSaysSo) {
    auto source = OpenCamera(Rgb24(121, 97));  // odd sizes once overran the frame buffer
    source->SetLink(qv::capture::LinkState::Connecting);
    ASSERT_EQ(QvSetDeviceState(QV_DS_DISPLAY_MODE, QV_DISPLAY_PREVIEW), 1);
    EXPECT_EQ(Get(QV_DS_DEVICE_LINK), QV_LINK_CONNECTING);
    ASSERT_TRUE(WaitFor([&] { return Session()->Preview()->Notice() == "接続中…"; }));
    source->SetLink(qv::capture::LinkState::Live);
    source->SetRepeatLast(true);
    source->Queue(Pattern(source->Format()));
    ASSERT_TRUE(WaitFor([&] { return host_->notifications >= 2; }));
    EXPECT_EQ(Session()->Preview()->Notice(), QString());
    source->Vanish();
    ASSERT_TRUE(WaitFor([&] { return Get(QV_DS_DEVICE_LINK) == QV_LINK_LOST; }));
    EXPECT_EQ(Session()->Preview()->Notice(), QStringLiteral("カメラ切断"));
    std::vector<char> path = Path("x.bmp");
    EXPECT_EQ(QvCaptureSingleFrame(path.data(), 0), 0);
    EXPECT_EQ(QvStartCapture(path.data(), 0, 1), 0);
    // Display off: no more notifications; cleanup, and the camera plugged in again opens.
    ASSERT_EQ(QvSetDeviceState(QV_DS_DISPLAY_MODE, QV_DISPLAY_NONE), 1);
    const int before = host_->notifications;
    WaitFor([] { return false; }, 50);
    EXPECT_EQ(host_->notifications, before);
    EXPECT_EQ(QvCleanupDevice(), 1);
    auto again = std::make_shared<ScriptedSource>(Rgb24(32, 24));
    qv::capture::SetExtraDrivers({ScriptedEntry("Scripted Camera 0", again)});
    QvSTARTUPDEVICEINFO info{host_.get(), host_.get()};
    ASSERT_EQ(QvStartupDevice(&info, 0), 1);
    EXPECT_TRUE(again->IsOpen());
    EXPECT_EQ(Get(QV_DS_DEVICE_LINK), QV_LINK_LIVE);
}

TEST_F(DeviceTest, TheHostMayDestroyItsWindowFirst) {
    auto source = OpenCamera(Rgb24(32, 24));
    ASSERT_EQ(QvSetDeviceState(QV_DS_DISPLAY_MODE, QV_DISPLAY_PREVIEW), 1);
    host_.reset();  // takes the preview and its session with it
    EXPECT_FALSE(source->IsOpen());
    BITMAPINFOHEADER h{};
    EXPECT_EQ(QvGetCaptureDeviceInfo(&h), 0);
    EXPECT_EQ(QvSetDeviceState(QV_DS_DISPLAY_MODE, QV_DISPLAY_PREVIEW), 1);
    QvCoreSetPreviewRate(10);
    EXPECT_EQ(QvCaptureSingleFrame(nullptr, 0), 0);
    EXPECT_EQ(QvCleanup(), 1);
    EXPECT_EQ(QvGetCurDevice(), -1);
}

TEST_F(DeviceTest, DriverDialogsChangeTheCamera) {
    auto source = OpenCamera(Rgb24(320, 240));
    source->SetFormats({Rgb24(320, 240), Yuy2(640, 480)});
    ASSERT_EQ(QvSetDeviceState(QV_DS_MOTION_MODE, QV_MOTION_MEASURE), 1);
    WhenDialogShows([&](QDialog* dlg) {
        if (auto* spin = dlg->findChild<QSpinBox*>(QStringLiteral("Brightness")))
            spin->setValue(77);
        dlg->accept();
    });
    EXPECT_EQ(QvOpenDialog(QV_DLG_SOURCE), 1);
    EXPECT_EQ(source->ControlValue(1), 77);
    EXPECT_EQ(Get(QV_DS_MOTION_MODE), QV_MOTION_OFF);  // the source dialog stops measuring
    // キャンセル puts the control back.
    WhenDialogShows([](QDialog* dlg) {
        if (auto* spin = dlg->findChild<QSpinBox*>(QStringLiteral("Brightness"))) spin->setValue(5);
        dlg->reject();
    });
    EXPECT_EQ(QvOpenDialog(QV_DLG_SOURCE), 1);
    EXPECT_EQ(source->ControlValue(1), 77);
    WhenDialogShows([&](QDialog* dlg) {
        dlg->findChild<QComboBox*>(QStringLiteral("formats"))->setCurrentIndex(1);
        dlg->accept();
    });
    EXPECT_EQ(QvOpenDialog(QV_DLG_FORMAT), 1);
    BITMAPINFOHEADER h{};
    ASSERT_EQ(QvGetCaptureDeviceInfo(&h), 1);
    EXPECT_EQ(h.biWidth, 640);
    EXPECT_EQ(h.biCompression, QV_FOURCC_YUY2);
    for (unsigned long dialog : {QV_DLG_COMPRESSION, QV_DLG_DISPLAY}) {
        WhenDialogShows([](QDialog* dlg) { dlg->done(0); });
        EXPECT_EQ(QvOpenDialog(dialog), 1);
    }
    EXPECT_EQ(QvOpenDialog(16), 0);
}

TEST_F(DeviceTest, StreamCamerasThroughTheLibrary) {
    // A camera that is not there opens, is lost, and its loss is told by its name (cut to
    // the buffer).
    const std::string gate = "rtsp://viewer:s3cret@127.0.0.1:" + std::to_string(FreePort()) + "/";
    const char* names[] = {"Backyard gate"};
    const char* urls[] = {gate.c_str()};
    ASSERT_EQ(QvSetStreamSources(names, urls, 1), 1);
    ASSERT_EQ(QvStartup(), 1);
    ASSERT_EQ(QvGetDeviceCount(), 1);
    QvSTARTUPDEVICEINFO info{host_.get(), host_.get()};
    ASSERT_EQ(QvStartupDevice(&info, 0), 1);
    ASSERT_TRUE(WaitFor([&] { return Get(QV_DS_DEVICE_LINK) == QV_LINK_LOST; }, 10000));
    EXPECT_EQ(Session()->Preview()->Notice(), QStringLiteral("カメラ切断"));
    int kind = 0;
    char name[5];
    bool taken = false;  // taking the event removes it, so remember that it came
    ASSERT_TRUE(WaitFor([&] { return taken = taken || QvTakeStreamEvent(&kind, name, 5) == 1; }));
    EXPECT_EQ(kind, QV_STREAM_LOST);
    EXPECT_STREQ(name, "Back");
}

}  // namespace
}  // namespace qvtest
