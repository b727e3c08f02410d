// The device side of the core library through its C interface: device list, session,
// state rules, motion levels, captures and the driver dialogs, on scripted cameras. Every
// test starts from QvStartup and ends with QvCleanup.
#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QSpinBox>
#include <QTimer>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <tuple>

#include "core/include/QuorCore.h"
#include "core/src/CoreState.h"
#include "platform/capture/CaptureSession.h"
#include "tests/support/TestSupport.h"
#include "tests/support/capture/ScriptedDriver.h"

namespace qvtest {
namespace {

using qv::capture::VideoFormat;

// Counts the frame notifications the library posts to it.
class NotifyWindow : public QWidget {
  public:
    int notifications = 0;

  protected:
    bool event(QEvent* e) override {
        if (e->type() != static_cast<QEvent::Type>(QV_FRAME_NOTIFY_EVENT)) return QWidget::event(e);
        return ++notifications, true;
    }
};

// Runs f on its own thread (as the engine's capture thread does) while this, the window
// thread, keeps its event loop going; returns what f returned.
int OnOtherThread(const std::function<int()>& f) {
    std::atomic<int> result{-1};
    std::atomic<bool> done{false};
    std::thread t([&] { result = f(), done = true; });
    WaitFor([&] { return done.load(); }, 10000);
    t.join();
    return result;
}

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

class DeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The library's temporary files go to this test's own folder.
        const char* tmp = std::getenv("TMPDIR");
        oldTmp_ = tmp ? tmp : "";
        setenv("TMPDIR", temp_.Path().c_str(), 1);
        unsetenv("QUORVEX_DEMO_CAMERA");
        host_->resize(640, 480);
        host_->show();
    }
    void TearDown() override {
        QvCleanup();
        qv::capture::SetExtraDrivers({});
        host_.reset();
        oldTmp_.empty() ? unsetenv("TMPDIR") : setenv("TMPDIR", oldTmp_.c_str(), 1);
    }
    // Puts the cameras in the device list (in order) and starts the library.
    void UseCameras(const std::vector<qv::capture::DriverEntry>& entries) {
        qv::capture::SetExtraDrivers(entries);
        ASSERT_EQ(QvStartup(), 1);
    }
    int Start(int device = 0) {
        QvSTARTUPDEVICEINFO info{host_.get(), host_.get()};
        return QvStartupDevice(&info, device);
    }
    // One camera of the format, opened as device 0.
    std::shared_ptr<ScriptedSource> OpenCamera(const VideoFormat& format) {
        auto source = std::make_shared<ScriptedSource>(format);
        UseCameras({ScriptedEntry("Scripted Camera 0", source)});
        EXPECT_EQ(QvGetDeviceCount(), 1);
        EXPECT_EQ(Start(), 1);
        return source;
    }
    qv::capture::CaptureSession* Session() {
        return reinterpret_cast<qv::capture::CaptureSession*>(Get(QV_DS_CAPTURE_WINDOW));
    }
    // Queues a frame and grabs it: the frame callback runs at once; returns the level.
    long GrabLevel(const std::shared_ptr<ScriptedSource>& source, std::vector<uint8_t> frame) {
        source->Queue(std::move(frame));
        if (!Session() || !Session()->GrabFrameNoStop()) return -1;
        return static_cast<long>(Get(QV_DS_MOTION_LEVEL));
    }
    unsigned long Get(unsigned long id) {
        unsigned long value = 0;
        EXPECT_EQ(QvGetDeviceState(id, &value), 1) << std::hex << id;
        return value;
    }

    TempDir temp_;
    std::string oldTmp_;
    std::unique_ptr<NotifyWindow> host_ = std::make_unique<NotifyWindow>();
};

TEST_F(DeviceTest, LibraryFrameAndDeviceList) {
    EXPECT_EQ(QvCleanup(), 0);
    auto a = std::make_shared<ScriptedSource>(Rgb24(32, 24));
    UseCameras({ScriptedEntry("Cam A", a), ScriptedEntry("cam a", a),
                ScriptedEntry(std::string(400, 'd'), a), ScriptedEntry("Cam B", a)});
    EXPECT_EQ(QvStartup(), 0);
    EXPECT_EQ(qv::core::State().tempDir, temp_.Path() + "/");
    QvDEVICEINFO info;
    EXPECT_EQ(QvGetDeviceInfo(&info, 0), 0);  // only the count already known is consulted
    // A name differing only in case is skipped (its slot stays empty); long ones are cut.
    EXPECT_EQ(QvGetDeviceCount(), 3);
    std::string names[] = {"Cam A", "", std::string(255, 'd'), "cam a"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(QvGetDeviceInfo(&info, i), 1);
        EXPECT_EQ(info.szDeviceName, names[i]);
    }
    EXPECT_EQ(QvGetDeviceInfo(&info, -1), 0);
    EXPECT_EQ(std::pair(QvGetDeviceNo(names[0].data()), QvGetDeviceNo(names[3].data())),
              std::pair(0, -1));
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
    for (char* text : {names[0].data(), names[0].data(), static_cast<char*>(nullptr)})
        QvCoreLogOutputFile(text);
    EXPECT_EQ(ReadFile(temp_.File("QvLog.log")), "Cam A\nCam A\n");
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(DeviceTest, RefusedStartsLeaveNoDevice) {
    auto source = std::make_shared<ScriptedSource>(Rgb24(32, 24));
    UseCameras({ScriptedEntry("Scripted Camera 0", source)});
    ASSERT_EQ(QvGetDeviceCount(), 1);
    const int offThread = OnOtherThread([&] { return Start(); });  // needs the window thread
    const int noInfo = QvStartupDevice(nullptr, 0);
    source->Vanish();
    for (int started : {offThread, noInfo, Start(1), Start(-1), Start()}) EXPECT_EQ(started, 0);
    EXPECT_EQ(QvGetCurDevice(), -1);
    EXPECT_FALSE(source->IsOpen());
    unsigned long value = 777;
    BITMAPINFOHEADER h{};
    std::string path = "x.bmp";
    const int refused[] = {QvGetDeviceState(QV_DS_DISPLAY_MODE, &value) + int(value != 777),
                           QvSetDeviceState(QV_DS_MOTION_MODE, QV_MOTION_MEASURE),
                           QvGetCaptureDeviceInfo(&h),
                           QvOpenDialog(QV_DLG_SOURCE),
                           QvCaptureSingleFrame(path.data(), 0),
                           QvStartCapture(path.data(), 0, 1),
                           QvStopCapture(),
                           QvCleanupDevice()};
    for (int r : refused) EXPECT_EQ(r, 0);
}

TEST_F(DeviceTest, SessionStatesAndPlacement) {
    auto source = OpenCamera(Rgb24(160, 120));
    EXPECT_EQ(Start(), 0);  // already started
    EXPECT_EQ(Session()->Preview()->parentWidget(), host_.get());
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
    for (auto [id, value] :
         {std::pair{QV_DS_WINDOW_X, 8}, {QV_DS_WINDOW_Y, 9}, {QV_DS_WINDOW_WIDTH, 320}})
        ASSERT_EQ(QvSetDeviceState(id, value), 1);
    EXPECT_EQ(Get(QV_DS_WINDOW_WIDTH), 160u);  // width alone is not a size
    EXPECT_EQ(Session()->Preview()->geometry(), QRect(0, 0, 640, 480));
    ASSERT_EQ(QvSetDeviceState(QV_DS_DISPLAY_MODE, QV_DISPLAY_PREVIEW), 1);
    EXPECT_FALSE(Session()->Preview()->Scaling());
    EXPECT_EQ(Session()->Preview()->geometry(), QRect(8, 9, 160, 120));
    ASSERT_EQ(QvSetDeviceState(QV_DS_WINDOW_HEIGHT, 240), 1);
    ASSERT_EQ(QvSetDeviceState(QV_DS_DISPLAY_MODE, QV_DISPLAY_PREVIEW), 1);  // while previewing
    EXPECT_EQ(Session()->Preview()->geometry(), QRect(8, 9, 320, 240));
    // Display off stops the preview and zeroes the level.
    ASSERT_EQ(QvSetDeviceState(QV_DS_MOTION_MODE, QV_MOTION_MEASURE), 1);
    GrabLevel(source, SolidFrame(source->Format(), 0));
    EXPECT_GT(GrabLevel(source, SolidFrame(source->Format(), 200)), 0);
    ASSERT_EQ(QvSetDeviceState(QV_DS_DISPLAY_MODE, QV_DISPLAY_NONE), 1);
    EXPECT_FALSE(Session()->Previewing());
    EXPECT_EQ(Get(QV_DS_MOTION_LEVEL), 0u);
    // The caller's 40-byte header gets 40 bytes and not one more.
    ASSERT_EQ(QvCleanup(), 1);
    source = OpenCamera(Rgb565(176, 144));
    struct {
        BITMAPINFOHEADER header;
        unsigned char canary[16];
    } buf;
    std::memset(&buf, 0xA5, sizeof buf);
    ASSERT_EQ(QvGetCaptureDeviceInfo(&buf.header), 1);
    const BITMAPINFOHEADER& h = buf.header;
    EXPECT_EQ(std::tuple(h.biSize, h.biWidth, h.biCompression, h.biSizeImage),
              std::tuple(40u, 176, QV_BI_BITFIELDS, 176u * 144 * 2));
    for (unsigned char c : buf.canary) EXPECT_EQ(c, 0xA5);
}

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
    std::string path = temp_.File("frame.bmp");
    ASSERT_EQ(OnOtherThread([&] { return QvCaptureSingleFrame(path.data(), 0); }), 1);
    // The capture's frame counts as motion: the level does not drop to nothing.
    EXPECT_GT(Get(QV_DS_MOTION_LEVEL), 0u);
    // The file holds the picture as it came; the preview shows the difference.
    EXPECT_EQ(ReadFile(path).substr(54), std::string(moved.begin(), moved.end()));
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

// Each camera format is saved as a JPEG that libjpeg reads back as the picture; measuring is on,
// so the frame also goes through the format's motion kernel (whose results the kernel tests
// check against a reference).
class EveryFormat : public DeviceTest, public ::testing::WithParamInterface<VideoFormat> {};

TEST_P(EveryFormat, IsSavedAsJpeg) {
    auto source = OpenCamera(GetParam());
    ASSERT_EQ(QvSetDeviceState(QV_DS_MOTION_MODE, QV_MOTION_MEASURE), 1);
    EXPECT_EQ(GrabLevel(source, SolidFrame(GetParam(), 128)), 0);  // the first is never motion
    source->Queue(GreyFrame(GetParam(), 200, 60));
    std::string path = temp_.File("frame.jpg");
    EXPECT_EQ(
        OnOtherThread([&] { return QvCaptureSingleFrame(path.data(), QV_CAPTURE_JPEG | 0x50); }),
        1);
    EXPECT_GT(Get(QV_DS_MOTION_LEVEL), 0u);
    const DecodedJpeg jpeg = DecodeJpegFile(path);
    ASSERT_TRUE(jpeg.ok);
    ASSERT_EQ(jpeg.width * 1000 + jpeg.height, 64048);
    EXPECT_EQ(jpeg.quant0, 6);  // libjpeg's table at quality 80
    EXPECT_NEAR(jpeg.rgb[(5 * 64 + 5) * 3 + 1], 200, 8) << "top";
    EXPECT_NEAR(jpeg.rgb[(40 * 64 + 5) * 3 + 1], 60, 8) << "bottom";
    EXPECT_FALSE(FileExists(temp_.File("_QV0000_")));
    EXPECT_EQ(QvIsCapturing(), 0);
}

const char* const kFormatNames[] = {"Rgb24", "Rgb555", "Rgb565", "Yuy2", "Uyvy"};
INSTANTIATE_TEST_SUITE_P(Table, EveryFormat,
                         ::testing::Values(Rgb24(64, 48), Rgb555(64, 48), Rgb565(64, 48),
                                           Yuy2(64, 48), Uyvy(64, 48)),
                         [](const auto& info) { return std::string(kFormatNames[info.index]); });

TEST_F(DeviceTest, AGrabThatNeverComesGivesUpAndRefusesOthersMeanwhile) {
    auto source = OpenCamera(Rgb24(32, 24));
    ASSERT_EQ(QvSetDeviceState(QV_DS_MOTION_MODE, QV_MOTION_MEASURE), 1);
    GrabLevel(source, SolidFrame(source->Format(), 0));
    ASSERT_GT(GrabLevel(source, SolidFrame(source->Format(), 200)), 0);
    std::string path = temp_.File("never.bmp");
    std::atomic<int> result{-1};
    std::thread t([&] { result = QvCaptureSingleFrame(path.data(), 0); });
    ASSERT_TRUE(WaitFor([] { return QvIsCapturing() == 1; }));
    EXPECT_EQ(QvOpenDialog(QV_DLG_FORMAT), 0);
    EXPECT_EQ(QvCaptureSingleFrame(path.data(), 0), 0);
    EXPECT_EQ(QvStartCapture(path.data(), 0, 1), 0);
    WaitFor([&] { return result.load() != -1; }, 5000);
    t.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(FileExists(path));
    EXPECT_EQ(Get(QV_DS_MOTION_LEVEL), 0u);  // no frame: the old level is stale
    EXPECT_EQ(QvIsCapturing(), 0);
}

TEST_F(DeviceTest, EverySequenceCaptureSavesItsFile) {
    auto source = OpenCamera(Rgb24(64, 48));
    source->SetRepeatLast(true);
    source->Queue(Pattern(source->Format()));
    std::string first = temp_.File("first.avi"), second = temp_.File("second.avi");
    EXPECT_EQ(QvStartCapture(first.data(), 0, 1), 1);
    EXPECT_EQ(OnOtherThread([&] { return QvStartCapture(second.data(), 0, 1); }), 1);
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
    std::string third = temp_.File("third.avi");
    EXPECT_EQ(QvStartCapture(third.data(), 0, 0), 1);
    stopper.join();
    EXPECT_EQ(stopped.load(), 1);
    EXPECT_EQ(QvStopCapture(), 0);
    if (FindProgram("ffprobe").empty()) GTEST_SKIP() << "ffprobe is not installed";
    for (const std::string& name : {first, second}) {
        auto probe = ProbeVideo(name);
        EXPECT_EQ(
            probe["error"] + probe["codec_name"] + " " + probe["width"] + "x" + probe["height"],
            "rawvideo 64x48")
            << name;
        const int frames = std::atoi(probe["nb_read_frames"].c_str());
        EXPECT_TRUE(frames >= 12 && frames <= 17) << name << ": " << frames;
    }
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
    std::string path = temp_.File("x.bmp");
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
    ASSERT_EQ(Start(), 1);
    EXPECT_TRUE(again->IsOpen());
    EXPECT_EQ(Get(QV_DS_DEVICE_LINK), QV_LINK_LIVE);
}

TEST_F(DeviceTest, DriverDialogsChangeTheCameraAndTheHostMayGoFirst) {
    auto source = OpenCamera(Rgb24(320, 240));
    source->SetFormats({Rgb24(320, 240), Yuy2(640, 480)});
    ASSERT_EQ(QvSetDeviceState(QV_DS_MOTION_MODE, QV_MOTION_MEASURE), 1);
    // OK keeps the new brightness; キャンセル puts the control back.
    for (auto [value, ok] : {std::pair{77, true}, {5, false}}) {
        WhenDialogShows([value, ok](QDialog* dlg) {
            dlg->findChild<QSpinBox*>(QStringLiteral("Brightness"))->setValue(value);
            ok ? dlg->accept() : dlg->reject();
        });
        EXPECT_EQ(QvOpenDialog(QV_DLG_SOURCE), 1);
        EXPECT_EQ(source->ControlValue(1), 77);
    }
    EXPECT_EQ(Get(QV_DS_MOTION_MODE), QV_MOTION_OFF);  // the source dialog stops measuring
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
    // The host may destroy its window first: it takes the preview and its session with it.
    ASSERT_EQ(QvSetDeviceState(QV_DS_DISPLAY_MODE, QV_DISPLAY_PREVIEW), 1);
    host_.reset();
    EXPECT_FALSE(source->IsOpen());
    EXPECT_EQ(QvGetCaptureDeviceInfo(&h), 0);
    EXPECT_EQ(QvSetDeviceState(QV_DS_DISPLAY_MODE, QV_DISPLAY_PREVIEW), 1);
    QvCoreSetPreviewRate(10);
    EXPECT_EQ(QvCaptureSingleFrame(nullptr, 0), 0);
    EXPECT_EQ(QvCleanup(), 1);
    EXPECT_EQ(QvGetCurDevice(), -1);
}

TEST_F(DeviceTest, AnUnreachableStreamCameraIsLostAndToldByName) {
    const std::string gate = "rtsp://viewer:s3cret@127.0.0.1:" + std::to_string(FreePort()) + "/";
    const char* names[] = {"Backyard gate"};
    const char* urls[] = {gate.c_str()};
    ASSERT_EQ(QvSetStreamSources(names, urls, 1), 1);
    ASSERT_EQ(QvStartup(), 1);
    ASSERT_EQ(QvGetDeviceCount(), 1);
    ASSERT_EQ(Start(), 1);
    ASSERT_TRUE(WaitFor([&] { return Get(QV_DS_DEVICE_LINK) == QV_LINK_LOST; }, 10000));
    EXPECT_EQ(Session()->Preview()->Notice(), QStringLiteral("カメラ切断"));
    int kind = 0;
    char name[5];        // the name is cut to the buffer
    bool taken = false;  // taking the event removes it, so remember that it came
    ASSERT_TRUE(WaitFor([&] { return taken = taken || QvTakeStreamEvent(&kind, name, 5) == 1; }));
    EXPECT_EQ(kind, QV_STREAM_LOST);
    EXPECT_STREQ(name, "Back");
}

}  // namespace
}  // namespace qvtest
