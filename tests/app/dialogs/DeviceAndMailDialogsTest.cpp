// The stream cameras of "デバイス選択" and the mail submission controls of "警告設定", with
// the real widgets (offscreen), the real settings file, a real SMTP dialogue on loopback and,
// when ffmpeg is there, a real video file opened by the core library through the main window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include "QuorCore.h"
#include "app/dialogs/DialogWidgets.h"
#include "app/engine/CoreApi.h"
#include "app/mail/TestMail.h"
#include "app/settings/StreamSources.h"
#include "app/window/CMonitorDlg.h"
#include "app/window/Menus.h"
#include "tests/app/engine/EngineFakes.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestSupport.h"

using namespace qv::dialogs;

namespace {

// Hands every modal widget that becomes active to answer once, from the event loop (so that
// the answer may itself open a nested modal dialog).
class ModalAnswerer {
  public:
    explicit ModalAnswerer(std::function<void(QWidget*)> answer) : answer_(std::move(answer)) {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal->property("answered").toBool()) return;
            modal->setProperty("answered", true);
            QPointer<QWidget> guard(modal);
            QTimer::singleShot(0, [this, guard] {
                if (guard) answer_(guard);
            });
        });
        timer_.start();
    }

  private:
    std::function<void(QWidget*)> answer_;
    QTimer timer_;
};

using qvtest::WaitFor;

QWidget* Child(QWidget* root, const char* name) {
    return root->findChild<QWidget*>(QString::fromLatin1(name));
}

// A device list like the core library's: the local cameras, then the stream cameras.
struct FakeDevices {
    std::vector<std::string> Local{"Local Cam"};
    std::vector<StreamSource> Streams;
    int Changes = 0;
    std::vector<std::string> Reopened;
    DeviceHooks Hooks(const std::string& file) {
        DeviceHooks h;
        h.StreamSourcesFile = file;
        h.DeviceNames = [this] {
            std::vector<std::string> names = Local;
            for (const StreamSource& s : Streams) names.push_back(s.Name);
            return names;
        };
        h.StreamSourcesChanged = [this](const std::vector<StreamSource>& s,
                                        const std::string& reopen) {
            Streams = s;
            Reopened.push_back(reopen);
            ++Changes;
        };
        return h;
    }
};

void FillSource(QWidget* dialog, const QString& name, const QString* url) {
    static_cast<QLineEdit*>(Child(dialog, "streamName"))->setText(name);
    if (url) static_cast<QLineEdit*>(Child(dialog, "streamUrl"))->setText(*url);
}

std::vector<QString> ListTexts(QWidget* dialog) {
    std::vector<QString> out;
    auto* list = static_cast<QListWidget*>(Child(dialog, "streamList"));
    for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text());
    return out;
}

}  // namespace

TEST(StreamCameras, AddRenameRemoveGoThroughTheSettingsFile) {
    qvtest::TempDir home;
    const std::string ini = home.File("Quorvex.ini");
    FakeDevices devices;
    CDeviceSelectDlg dialog(nullptr, devices.Hooks(ini), "Local Cam");
    const QString url = QStringLiteral("rtsp://admin:secret@192.168.1.20/stream1");

    // Add.
    {
        ModalAnswerer add([&](QWidget* w) {
            FillSource(w, QStringLiteral("  Porch "), &url);
            static_cast<QDialog*>(w)->accept();
        });
        static_cast<QPushButton*>(Child(&dialog, "streamAdd"))->click();
    }
    EXPECT_EQ(LoadStreamSources(ini),
              (std::vector<StreamSource>{{"Porch", url.toStdString()}}));  // blanks trimmed
    EXPECT_EQ(devices.Changes, 1);
    EXPECT_EQ(dialog.SelectedName(), "Porch");  // the new camera is offered at once
    EXPECT_EQ(Control<QComboBox>(&dialog, 1171)->count(), 2);
    ASSERT_EQ(ListTexts(&dialog).size(), 1u);
    EXPECT_TRUE(ListTexts(&dialog)[0].contains(QStringLiteral("Porch")));
    EXPECT_FALSE(ListTexts(&dialog)[0].contains(QStringLiteral("secret")));

    // Rename: the URL stays, the selection follows the name.
    auto* list = static_cast<QListWidget*>(Child(&dialog, "streamList"));
    list->setCurrentRow(0);
    {
        ModalAnswerer rename([&](QWidget* w) {
            EXPECT_EQ(Child(w, "streamUrl"), nullptr);  // the URL (and its password) is not shown
            FillSource(w, QStringLiteral("Gate"), nullptr);
            static_cast<QDialog*>(w)->accept();
        });
        static_cast<QPushButton*>(Child(&dialog, "streamRename"))->click();
    }
    EXPECT_EQ(LoadStreamSources(ini), (std::vector<StreamSource>{{"Gate", url.toStdString()}}));
    EXPECT_EQ(dialog.SelectedName(), "Gate");
    EXPECT_EQ(devices.Changes, 2);

    // Remove asks first: ｷｬﾝｾﾙ keeps the camera, 削除 removes it and nothing of the URL stays.
    auto removeAnswering = [&](const char* button) {
        list->setCurrentRow(0);
        ModalAnswerer answer([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(box->text().contains(QStringLiteral("Gate")));
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QString::fromUtf8(button)) b->click();
        });
        static_cast<QPushButton*>(Child(&dialog, "streamRemove"))->click();
    };
    removeAnswering("ｷｬﾝｾﾙ");
    EXPECT_EQ(LoadStreamSources(ini).size(), 1u);
    EXPECT_EQ(devices.Changes, 2);
    removeAnswering("削除");
    EXPECT_TRUE(LoadStreamSources(ini).empty());
    EXPECT_EQ(qvtest::ReadFile(ini).find("secret"), std::string::npos);
    EXPECT_EQ(dialog.SelectedName(), "Local Cam");
    EXPECT_EQ(devices.Changes, 3);
    EXPECT_TRUE(ListTexts(&dialog).empty());
}

TEST(StreamCameras, CancelUndoesEverythingDoneInTheDialog) {
    qvtest::TempDir home;
    const std::string ini = home.File("Quorvex.ini");
    const std::vector<StreamSource> before{{"Door", "rtsp://10.0.0.5/live"}, {"Yard", "/a.mp4"}};
    ASSERT_TRUE(SaveStreamSources(ini, before));
    FakeDevices devices;
    devices.Streams = before;
    CDeviceSelectDlg dialog(nullptr, devices.Hooks(ini), "Door");
    auto* list = static_cast<QListWidget*>(Child(&dialog, "streamList"));
    for (int i = 0; i < 2; ++i) {
        list->setCurrentRow(0);
        ModalAnswerer yes([](QWidget* w) {
            for (QAbstractButton* b : qobject_cast<QMessageBox*>(w)->buttons())
                if (b->text() == QStringLiteral("削除")) b->click();
        });
        static_cast<QPushButton*>(Child(&dialog, "streamRemove"))->click();
    }
    ASSERT_TRUE(LoadStreamSources(ini).empty());
    dialog.reject();
    EXPECT_EQ(LoadStreamSources(ini), before);
    EXPECT_EQ(devices.Streams, before);
    EXPECT_EQ(devices.Reopened.back(), "Door") << "the camera open before is opened again";
}

TEST(StreamCameras, RefusedSourceIsExplainedAndNothingIsSaved) {
    qvtest::TempDir home;
    const std::string ini = home.File("Quorvex.ini");
    struct Case {
        QString Name, Url, Message;
    };
    const std::vector<Case> cases = {
        {"A;B", "rtsp://cam/1",
         QString::fromStdString(StreamSourceProblemMessage(StreamSourceProblem::Semicolon))},
        {"local cam", "rtsp://cam/1",
         QString::fromStdString(StreamSourceProblemMessage(StreamSourceProblem::DuplicateName))},
        {"Cam", "",
         QString::fromStdString(StreamSourceProblemMessage(StreamSourceProblem::EmptyUrl))},
        {"", "rtsp://cam/1",
         QString::fromStdString(StreamSourceProblemMessage(StreamSourceProblem::EmptyName))},
    };
    for (const Case& c : cases) {
        FakeDevices devices;
        CDeviceSelectDlg dialog(nullptr, devices.Hooks(ini), "");
        QString shown;
        bool editorStayedOpen = false;
        ModalAnswerer answer([&](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                shown = box->text();
                box->accept();
                return;
            }
            if (!shown.isEmpty()) {
                // The editor is still there after the refusal: give up.
                editorStayedOpen = true;
                static_cast<QDialog*>(w)->reject();
                return;
            }
            FillSource(w, c.Name, &c.Url);
            // OK is refused: the box shows, then the editor becomes active again.
            w->setProperty("answered", false);
            static_cast<QDialog*>(w)->accept();
        });
        static_cast<QPushButton*>(Child(&dialog, "streamAdd"))->click();
        EXPECT_FALSE(c.Message.isEmpty());
        EXPECT_EQ(shown, c.Message) << c.Name.toStdString();
        EXPECT_TRUE(editorStayedOpen);
        EXPECT_EQ(devices.Changes, 0);
        EXPECT_TRUE(LoadStreamSources(ini).empty());
        EXPECT_EQ(qvtest::ReadFile(ini).find("cam/1"), std::string::npos);
    }
}

TEST(StreamCameras, AFullDeviceListTakesNoMoreCameras) {
    qvtest::TempDir home;
    const std::string ini = home.File("Quorvex.ini");
    FakeDevices devices;
    for (int i = 0; i < 10; ++i) devices.Local.push_back("Cam " + std::to_string(i));
    devices.Local.resize(10);
    CDeviceSelectDlg dialog(nullptr, devices.Hooks(ini), "");
    QString shown;
    ModalAnswerer answer([&](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) shown = box->text();
        static_cast<QDialog*>(w)->reject();  // an editor would be a failure: it gets nothing
    });
    static_cast<QPushButton*>(Child(&dialog, "streamAdd"))->click();
    EXPECT_EQ(shown,
              QString::fromStdString(StreamSourceProblemMessage(StreamSourceProblem::TooMany)));
    EXPECT_TRUE(LoadStreamSources(ini).empty());
}

TEST(StreamCameras, TheListNeverShowsAPassword) {
    qvtest::TempDir home;
    const std::string ini = home.File("Quorvex.ini");
    ASSERT_TRUE(SaveStreamSources(ini, {{"Door", "rtsp://admin:Hunter2pw@10.0.0.5:554/live"},
                                        {"Yard", "http://10.0.0.6/video.mjpg?user=a&pwd=Hunter2pw"},
                                        {"File", "/home/me/clip.mp4"}}));
    FakeDevices devices;
    devices.Streams = LoadStreamSources(ini);
    CDeviceSelectDlg dialog(nullptr, devices.Hooks(ini), "Yard");
    EXPECT_EQ(dialog.SelectedName(), "Yard");
    const auto texts = ListTexts(&dialog);
    ASSERT_EQ(texts.size(), 3u);
    for (const QString& t : texts)
        EXPECT_FALSE(t.contains(QStringLiteral("Hunter2pw"))) << t.toStdString();
    EXPECT_TRUE(texts[0].contains(QStringLiteral("10.0.0.5:554/live")));
    EXPECT_TRUE(texts[2].contains(QStringLiteral("/home/me/clip.mp4")));
    for (QWidget* w : dialog.findChildren<QWidget*>())
        EXPECT_FALSE(w->toolTip().contains(QStringLiteral("Hunter2pw")));
}

// The window's hooks with the real core library: a video file added in the dialog becomes a
// device that can be selected and opened.
TEST(StreamCameras, AddedVideoFileBecomesASelectableDevice) {
    const std::string ffmpeg = qvtest::FindProgram("ffmpeg");
    if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is not installed (Debian package ffmpeg)";
    qvtest::TempDir home, tmp;
    const std::string clip = tmp.File("clip.avi");
    const std::string command = ffmpeg +
                                " -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=10 -t 3"
                                " -c:v mjpeg -q:v 5 '" +
                                clip + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    if (QvSetStreamSources(nullptr, nullptr, 0) == 0)
        GTEST_SKIP() << "the core library was built without stream support";

    auto core = qv::engine::MakeQuorCoreApi();
    qvtest::FakeSound sound;
    qv::engine::EngineOptions options;
    options.ProgramFolder = home.Path() + "/";
    options.SettingsFile = home.File("Quorvex.ini");
    options.Echo = nullptr;
    {
        CMonitorDlg window(*core, sound, options);
        std::vector<std::string> listed;
        std::vector<QString> messages;
        bool added = false;
        ModalAnswerer answer([&](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                messages.push_back(box->text());
                box->accept();
            } else if (w->windowTitle() == QStringLiteral("デバイス選択") && !added) {
                added = true;
                w->setProperty("answered", false);  // comes back after the editor
                static_cast<QPushButton*>(Child(w, "streamAdd"))->click();
            } else if (w->windowTitle() == QStringLiteral("デバイス選択")) {
                auto* list = Control<QComboBox>(w, 1171);
                for (int i = 0; i < list->count(); ++i)
                    listed.push_back(list->itemText(i).toStdString());
                static_cast<QDialog*>(w)->accept();
            } else if (Child(w, "streamUrl")) {
                const QString url = QString::fromStdString(clip);
                FillSource(w, QStringLiteral("Clip"), &url);
                static_cast<QDialog*>(w)->accept();
            }
        });
        window.RunDialog = [](QDialog& sheet) {
            Control<QPushButton>(&sheet, 1002)->click();
            return static_cast<int>(QDialog::Accepted);
        };
        window.OnCommand(qv::window::CmdBasicSettings);
        EXPECT_EQ(listed, std::vector<std::string>{"Clip"});
        EXPECT_TRUE(messages.empty()) << messages[0].toStdString();
        EXPECT_EQ(window.Engine().Settings()->Basic.DeviceName, "Clip");
        EXPECT_GE(QvGetCurDevice(), 0);
        QvDEVICEINFO info{};
        ASSERT_EQ(QvGetDeviceInfo(&info, QvGetCurDevice()), 1);
        EXPECT_STREQ(info.szDeviceName, "Clip");
        EXPECT_EQ(LoadStreamSources(options.SettingsFile),
                  (std::vector<StreamSource>{{"Clip", clip}}));
    }
    QvSetStreamSources(nullptr, nullptr, 0);
}

// ---------------------------------------------------------------- mail submission

namespace {

WarningDialogData MailData() {
    WarningDialogData d;
    for (int m = 0; m < kOperatingModes; ++m) d.Warning[m] = DefaultWarningSettings(m);
    return d;
}

template <typename T>
T* Find(QWidget* root, const char* name) {
    return root->findChild<T*>(QString::fromLatin1(name));
}

}  // namespace

TEST(MailSubmission, ControlsShowAndReturnTheSettingsAndFollowTheAuthCheck) {
    WarningDialogData data = MailData();
    data.Mail.SmtpPort = 587;
    data.Mail.SmtpSecurity = 1;
    data.Mail.SmtpAuth = 1;
    data.Mail.SmtpUser = "me@example.org";
    data.Mail.SmtpPassword = "pw1";
    CWarningSetDlg dialog(nullptr, data, 0, "/opt/qv/", {});
    auto* port = Find<QSpinBox>(&dialog, "smtpPort");
    auto* security = Find<QComboBox>(&dialog, "smtpSecurity");
    auto* auth = Find<QCheckBox>(&dialog, "smtpAuth");
    auto* user = Find<QLineEdit>(&dialog, "smtpUser");
    auto* password = Find<QLineEdit>(&dialog, "smtpPassword");
    ASSERT_TRUE(port && security && auth && user && password);
    EXPECT_EQ(port->value(), 587);
    EXPECT_EQ(security->currentText(), "STARTTLS");
    EXPECT_TRUE(auth->isChecked());
    EXPECT_EQ(user->text(), "me@example.org");
    EXPECT_EQ(password->text(), "pw1");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(user->isEnabled() && password->isEnabled());
    EXPECT_FALSE(Find<QPushButton>(&dialog, "testSend")->isEnabled());  // nothing to send with

    auth->click();
    EXPECT_FALSE(user->isEnabled());
    EXPECT_FALSE(password->isEnabled());
    auth->click();
    EXPECT_TRUE(user->isEnabled() && password->isEnabled());

    port->setValue(465);
    security->setCurrentIndex(2);
    user->setText("other");
    password->setText("pw2");
    dialog.accept();
    const MailSettings& m = dialog.Result().Mail;
    EXPECT_EQ(m.SmtpPort, 465);
    EXPECT_EQ(m.SmtpSecurity, 2);
    EXPECT_EQ(m.SmtpAuth, 1);
    EXPECT_EQ(m.SmtpUser, "other");
    EXPECT_EQ(m.SmtpPassword, "pw2");
}

namespace {

TestSendFunction RealTestSend() {
    return [](const MailSettings& mail, std::function<bool()> stop) {
        TestMailOptions options;
        options.TimeoutMs = 10000;
        options.StopRequested = std::move(stop);
        const TestMailResult r = SendTestMail(mail, options);
        return TestSendOutcome{r.Sent, r.Text};
    };
}

struct BoxSeen {
    bool Shown = false;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QString Text;
};

// Fills the dialog's unsaved fields for the server, presses "テスト送信" and returns the box.
BoxSeen PressTestSend(CWarningSetDlg& dialog, int port) {
    Control<QLineEdit>(&dialog, 1064)->setText("127.0.0.1");
    Control<QLineEdit>(&dialog, 1033)->setText("camera@example.org");
    Control<QLineEdit>(&dialog, 1068)->setText("owner@example.org");
    Find<QSpinBox>(&dialog, "smtpPort")->setValue(port);
    BoxSeen seen;
    ModalAnswerer answer([&](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            seen.Shown = true;
            seen.Icon = box->icon();
            seen.Text = box->text();
            box->accept();
        }
    });
    auto* button = Find<QPushButton>(&dialog, "testSend");
    EXPECT_TRUE(button->isEnabled());
    button->click();
    EXPECT_FALSE(button->isEnabled());  // while it runs
    EXPECT_TRUE(WaitFor([&] { return seen.Shown; }, 30000));
    EXPECT_TRUE(WaitFor([&] { return button->isEnabled(); }, 5000));
    return seen;
}

}  // namespace

TEST(MailSubmission, TestSendShowsWhatTheServerDid) {
    {
        qvtest::ScriptedServer server;
        server.Send("220 mail.test ESMTP\r\n")
            .ExpectLine()
            .Send("250 mail.test\r\n")
            .ExpectLine()
            .Send("250 2.1.0 Ok\r\n")
            .ExpectLine()
            .Send("250 2.1.5 Ok\r\n")
            .ExpectLine()
            .Send("354 End data with <CR><LF>.<CR><LF>\r\n")
            .ExpectData()
            .Send("250 2.0.0 Ok: queued as 4711\r\n")
            .ExpectLine()
            .Send("221 2.0.0 Bye\r\n");
        ASSERT_TRUE(server.Start());
        CWarningSetDlg dialog(nullptr, MailData(), 0, "/opt/qv/", {});
        dialog.SetTestSend(RealTestSend());
        const BoxSeen seen = PressTestSend(dialog, server.Port());
        EXPECT_EQ(seen.Icon, QMessageBox::Information) << seen.Text.toStdString();
        const std::string transcript = server.Transcript();
        EXPECT_NE(transcript.find("MAIL FROM:<camera@example.org>\r\n"), std::string::npos)
            << transcript;
        EXPECT_NE(transcript.find("RCPT TO:<owner@example.org>\r\n"), std::string::npos);
        // The dialog was not accepted: its copy still has no server.
        EXPECT_EQ(dialog.Result().Mail.SmtpServer, "");
    }
    {
        qvtest::ScriptedServer server;
        server.Send("220 mail.test ESMTP\r\n")
            .ExpectLine()
            .Send("250 mail.test\r\n")
            .ExpectLine()
            .Send("250 2.1.0 Ok\r\n")
            .ExpectLine()
            .Send("554 5.7.1 <owner@example.org>: Relay access denied\r\n")
            .ExpectLine()
            .Send("221 2.0.0 Bye\r\n");
        ASSERT_TRUE(server.Start());
        CWarningSetDlg dialog(nullptr, MailData(), 0, "/opt/qv/", {});
        dialog.SetTestSend(RealTestSend());
        const BoxSeen seen = PressTestSend(dialog, server.Port());
        EXPECT_EQ(seen.Icon, QMessageBox::Warning);
        EXPECT_TRUE(seen.Text.contains(QStringLiteral("Relay access denied")))
            << seen.Text.toStdString();
    }
}

TEST(MailSubmission, ClosingTheDialogStopsATestMailUnderWay) {
    qvtest::ScriptedServer server;
    server.Pause(6000).Send("220 late\r\n");  // greets long after the dialog closed
    ASSERT_TRUE(server.Start());
    auto dialog = std::make_unique<CWarningSetDlg>(nullptr, MailData(), 0, "/opt/qv/",
                                                   std::function<void()>{});
    std::atomic<int> calls{0};
    dialog->SetTestSend(
        [&, send = RealTestSend()](const MailSettings& m, std::function<bool()> stop) {
            ++calls;
            return send(m, std::move(stop));
        });
    Control<QLineEdit>(dialog.get(), 1064)->setText("127.0.0.1");
    Control<QLineEdit>(dialog.get(), 1068)->setText("owner@example.org");
    Find<QSpinBox>(dialog.get(), "smtpPort")->setValue(server.Port());
    Find<QPushButton>(dialog.get(), "testSend")->click();
    QApplication::processEvents(QEventLoop::AllEvents, 300);
    QElapsedTimer t;
    t.start();
    dialog->reject();
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // no box after closing
    dialog.reset();
}
