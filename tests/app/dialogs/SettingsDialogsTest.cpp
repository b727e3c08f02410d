// The settings dialogs with the real Qt widgets (offscreen platform): what the controls change,
// Default buttons, tab keeping, the attachment corrections, the stream cameras through the real
// settings file (and through the main window) and the test mail against a scripted SMTP server.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QValidator>

#include "app/dialogs/DialogWidgets.h"
#include "app/dialogs/SpinEdit.h"
#include "app/mail/TestMail.h"
#include "app/window/CMonitorDlg.h"
#include "app/window/Menus.h"
#include "tests/app/engine/EngineFakes.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestSupport.h"

using namespace qv::dialogs;
using Id = ControlId;

namespace {

// Hands every modal widget that becomes active to answer once, from the event loop (so that the
// answer may open a nested one); a widget whose "answered" is set false again comes back.
class ModalAnswerer {
  public:
    explicit ModalAnswerer(std::function<void(QWidget*)> answer) : answer_(std::move(answer)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal->property("answered").toBool()) return;
            modal->setProperty("answered", true);
            QTimer::singleShot(0, [this, guard = QPointer<QWidget>(modal)] {
                if (guard) answer_(guard);
            });
        });
        timer_.start(20);
    }

  private:
    std::function<void(QWidget*)> answer_;
    QTimer timer_;
};

template <typename T = QLineEdit>
T* Get(QWidget* root, Id id) {
    return Control<T>(root, id);
}
template <typename T = QWidget>
T* Find(QWidget* root, const char* name) {
    return root->findChild<T*>(QString::fromLatin1(name));
}
void Click(QWidget* root, Id id) {
    Get<QAbstractButton>(root, id)->click();
}
void Press(QWidget* root, const char* name) {
    Find<QAbstractButton>(root, name)->click();
}
void Accept(QWidget* dialog) {
    static_cast<QDialog*>(dialog)->accept();
}

WarningDialogData DefaultData() {
    WarningDialogData data;
    for (int m = 0; m < kOperatingModes; ++m) data.Warning[m] = DefaultWarningSettings(m);
    return data;
}

}  // namespace

// The sound picker starts from a name with or without a folder; these are the other cases.
TEST(DialogRules, PickerStartsMailBreaksAndShiftJisCuts) {
    EXPECT_EQ(FilePickerStart("/opt/qv/", "/x.wav", "beep.wav").Folder, "/");
    EXPECT_EQ(FilePickerStart("/opt/qv/", "", "beep.wav").FileName, "beep.wav");
    EXPECT_EQ(MailTextFromEdit(MailTextToEdit("<BR><BR>x<BR")), "<BR><BR>x<BR");
    EXPECT_EQ(CutToCp932Bytes("ab警告", 5) + CutToCp932Bytes("ｱｲｳ😀", 3), "ab警ｱｲｳ");
}

// ------------------------------------------------------------------ warning settings

// Each mode's tab keeps its edits; the sub-dialogs', the sound picker's and the submission
// controls' results reach the shown mode. OK takes them all, Cancel drops them all.
TEST(WarningDialog, TabsAndSubDialogsKeepTheirEditsUntilOkOrCancel) {
    WarningDialogData data = DefaultData();
    data.Mail.PopSmtp = 1;
    data.Mail.Password = "secret";
    const WarningDialogData before = data;
    auto edit = [](CWarningSetDlg* dialog) {
        dialog->RunSubDialog = [](QDialog& sub) {
            if (auto* title = Get(&sub, Id::MailTitle)) {
                title->setText("訪問者");
                Get<QPlainTextEdit>(&sub, Id::MailBody)->setPlainText("一行目\n二行目");
            }
            if (auto* pic = Get(&sub, Id::CautionPic1)) pic->setText("/p/a.bmp");
            if (auto* server = Get(&sub, Id::PopServer)) {
                EXPECT_EQ(Get(&sub, Id::PopPassword)->echoMode(), QLineEdit::Password);
                server->setText("pop.example.jp");
                Get(&sub, Id::PopUser)->setText("taro");
            }
            if (auto* type = Get<QComboBox>(&sub, Id::PictType)) type->activated(1);
            sub.accept();
            return static_cast<int>(QDialog::Accepted);
        };
        dialog->PickSound = [](const PickerStart& s) {
            EXPECT_EQ(s.Folder + s.FileName, "/opt/qv/wellcome.wav");
            return std::string("/home/u/door.wav");
        };
        Get(dialog, Id::SecTimer)->setText("45");
        Press(dialog, "smtpAuth");
        Find<QComboBox>(dialog, "smtpSecurity")->setCurrentIndex(2);
        Find<QLineEdit>(dialog, "smtpUser")->setText("other");
        Find<QLineEdit>(dialog, "smtpPassword")->setText("pw2");
        Get<QTabBar>(dialog, Id::ModeTabs)->setCurrentIndex(1);
        EXPECT_EQ(Get(dialog, Id::SecTimer)->text(), "30");
        EXPECT_FALSE(Find(dialog, "checkNoise")->isEnabled());  // follows its switch
        Press(dialog, "motionCheck");
        Find<QLineEdit>(dialog, "checkNoise")->setText("65");
        Click(dialog, Id::SendMail);  // mail on for mode 2
        for (Id b : {Id::MailContent, Id::CautionPictures, Id::PopSettings, Id::PictSettings,
                     Id::WaveBrowse})
            Click(dialog, b);
    };
    {
        ModalAnswerer cancel([&](QWidget* w) {
            edit(static_cast<CWarningSetDlg*>(w));
            Click(w, Id::Cancel);
        });
        EXPECT_FALSE(RunWarningSettingsDialog(nullptr, data, 0, "/opt/qv/", {}));
    }
    EXPECT_EQ(data.Mail, before.Mail);
    EXPECT_EQ(data.Warning, before.Warning);
    CWarningSetDlg dialog(nullptr, data, 0, "/opt/qv/", {});
    edit(&dialog);
    dialog.PickSound = [](const PickerStart&) { return std::string(); };  // Cancel keeps it
    Click(&dialog, Id::WaveBrowse);
    dialog.accept();
    const WarningDialogData& out = dialog.Result();
    const WarningSettings& w = out.Warning[1];
    EXPECT_EQ(w.MailTitle + w.MailText, "訪問者一行目<BR>二行目");
    EXPECT_EQ(w.SecurityPicName1 + w.SecurityPicName2 + w.SecurityWaveName,
              "/p/a.bmpcaution2.bmp/home/u/door.wav");
    EXPECT_EQ(std::tuple(out.Warning[0].SecTimer, w.MotionCheck, w.MotionCheckNoise, w.SendMail),
              std::tuple(45, 1, 65, 1));
    EXPECT_EQ(out.Mail.PopServer + out.Mail.UserID + out.Mail.Password, "pop.example.jptarosecret");
    EXPECT_EQ(out.Pict.Type, 1);
    const MailSettings& m = out.Mail;
    EXPECT_EQ(std::tuple(m.SmtpSecurity, m.SmtpAuth, m.SmtpUser + m.SmtpPassword),
              std::tuple(2, 1, "otherpw2"));
    EXPECT_EQ(Find<QLineEdit>(&dialog, "smtpPassword")->echoMode(), QLineEdit::Password);
}

// Every dialog's Default: the schema's defaults for what it shows; what other dialogs own (the
// mail texts, the POP account, the attachment) stays. The basic sheet's is checked below.
TEST(DefaultButtons, ResetWhatTheDialogShowsAndKeepTheRest) {
    WarningDialogData data = DefaultData(), expected = data;
    data.Mail.SmtpServer = "smtp.x";
    data.Mail.PopSmtp = 1;
    data.Mail.PopServer = expected.Mail.PopServer = "pop.x";
    data.Pict.Width = expected.Pict.Width = 200;
    for (int m = 0; m < kOperatingModes; ++m) {
        WarningSettings& w = data.Warning[m];
        w.SecurityPicName1 = w.SecurityWaveName = "/c";
        w.MotionSensitivity = w.MotionCheckNoise = 9;
        w.MotionEnable = 0;
        w.MailTitle = expected.Warning[m].MailTitle = "題名";
        w.SendPict = expected.Warning[m].SendPict = 0;
    }
    CWarningSetDlg dialog(nullptr, data, 0, "/opt/qv/", {});
    // The texts take what the file keeps: 255 bytes of Shift-JIS, whole characters.
    QString fits = QString(253, QLatin1Char('a')) + QStringLiteral("警"), over = fits + "b";
    int at = 0;
    const QValidator* limit = Get(&dialog, Id::SmtpServer)->validator();
    EXPECT_EQ(std::pair(limit->validate(fits, at), limit->validate(over, at)),
              std::pair(QValidator::Acceptable, QValidator::Invalid));
    Click(&dialog, Id::Default);
    dialog.accept();
    EXPECT_EQ(dialog.Result().Mail, expected.Mail);
    EXPECT_EQ(dialog.Result().Pict, expected.Pict);
    EXPECT_EQ(dialog.Result().Warning, expected.Warning);

    PictSettings changed;
    changed.Type = 1, changed.PictQuality = 20, changed.Width = 640;
    CPictSetDlg pict(nullptr, changed);
    Click(&pict, Id::SubDefault);
    EXPECT_EQ(pict.Result(), PictSettings{});
    CMailTextDlg mail(nullptr, data.Warning[1]);
    Click(&mail, Id::SubDefault);
    mail.accept();
    EXPECT_EQ(mail.Result().MailTitle + mail.Result().MailText, "警告！！");
    EXPECT_EQ(mail.Result().SendPict, 1);
}

// ------------------------------------------------------------------ attachment picture, mail

TEST(PictDialog, SizesAreCorrectedWhenLeavingTheFieldAndTheFormatSetsTheQuality) {
    CPictSetDlg dialog(nullptr, PictSettings{});
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QLineEdit* width = Get(&dialog, Id::PictWidth);
    QLineEdit* height = Get(&dialog, Id::PictHeight);
    const std::tuple<QLineEdit*, const char*, int> cases[] = {
        {width, "121", 124},  {width, "10", 32},    {width, "700", 640},
        {height, "500", 480}, {height, "101", 101}, {height, "0", 32}};
    for (auto [edit, typed, kept] : cases) {
        edit->setFocus();  // typed as a user does
        edit->selectAll();
        QTest::keyClicks(edit, typed);
        (edit == width ? height : width)->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(edit->text().toInt(), kept) << typed;
        EXPECT_EQ(edit == width ? dialog.Result().Width : dialog.Result().Height, kept);
    }
    auto* type = Get<QComboBox>(&dialog, Id::PictType);
    auto* quality = Get<QSlider>(&dialog, Id::PictQuality);
    type->activated(1);  // JPEG: 0..20, shown times 5
    EXPECT_EQ(std::pair(quality->maximum(), dialog.Result().PictQuality), std::pair(20, 12));
    quality->setValue(20);
    type->activated(0);
    EXPECT_EQ(std::pair(quality->maximum(), dialog.Result().PictQuality), std::pair(9, 7));
}

// ------------------------------------------------------------------ basic settings

// The controls change the copy at once, the paths and the dial-up entry go in on Apply / OK;
// Default resets all but the device.
TEST(BasicSheet, ControlsChangeTheCopyAtOnceAndDefaultKeepsTheDevice) {
    BasicSettings s, expected;
    s.DeviceName = expected.DeviceName = "USB Camera";
    s.ConnMode = 1;
    s.DialName = "Office";
    expected.DialName = "Home DSL";  // after Default the list shows its first entry, OK takes it
    std::vector<int> rates;
    DeviceHooks hooks;
    hooks.SetPreviewRate = [&](int fps) { rates.push_back(fps); };
    CBasicSetSheet sheet(nullptr, s, hooks, {"Home DSL", "Office VPN", "Office 2"});
    EXPECT_TRUE(Get<QRadioButton>(&sheet, Id::DialUp)->isChecked());
    EXPECT_FALSE(sheet.Page()->Modified());
    Get<QComboBox>(&sheet, Id::PreviewRate)->activated(5);
    Get<QSlider>(&sheet, Id::PictureQuality)->setValue(4);
    for (Id c : {Id::WakeUpStart, Id::WakeUpIcon, Id::DetectPreview, Id::Lan}) Click(&sheet, c);
    EXPECT_EQ(std::tuple(s.PreviewRate, s.PictureQuality, s.WakeUpStart, s.WakeUpIcon,
                         s.DetectPreview, s.ConnMode),
              std::tuple(5, 4, 1, 1, 1, 0));
    EXPECT_FALSE(Get<QComboBox>(&sheet, Id::DialList)->isEnabled());
    EXPECT_TRUE(sheet.Page()->Modified());
    Get(&sheet, Id::DetectPath)->setText("/data/detect");
    EXPECT_EQ(s.DetectPath, "");  // not before Apply
    Click(&sheet, Id::Apply);
    EXPECT_EQ(s.DetectPath + "|" + s.DialName, "/data/detect|Office VPN");  // found by prefix
    Click(&sheet, Id::Default);
    EXPECT_EQ(Get<QComboBox>(&sheet, Id::PreviewRate)->currentIndex(), expected.PreviewRate);
    sheet.accept();
    EXPECT_EQ(s, expected);
    EXPECT_EQ(rates, (std::vector<int>{30, PreviewRateFps(expected.PreviewRate)}));
}

// The driver buttons follow the open device; the chosen device (the empty name is not listed) is
// restarted and its name taken even when it does not start, with a warning.
TEST(BasicSheet, DeviceSelectionRestartsTheChosenDevice) {
    BasicSettings s;
    s.DeviceName = "Cam B";
    std::vector<unsigned long> opened;
    unsigned long caps = 10;
    bool warned = false;
    DeviceHooks hooks;
    hooks.DeviceNames = [] { return std::vector<std::string>{"Cam A", "", "Cam B", "Cam C"}; };
    hooks.RestartDevice = [&](const std::string&) { return caps = 8, false; };  // source only
    hooks.DialogCaps = [&] { return caps; };
    hooks.OpenDriverDialog = [&](unsigned long d) { opened.push_back(d); };
    CBasicSetSheet sheet(nullptr, s, hooks, {});
    ModalAnswerer answer([&](QWidget* modal) {
        warned = warned || qobject_cast<QMessageBox*>(modal);
        if (auto* list = Get<QComboBox>(modal, Id::DeviceList)) {
            EXPECT_EQ(list->currentText(), "Cam B");
            list->setCurrentIndex(2);
        }
        Accept(modal);
    });
    for (Id b : {Id::VideoSource, Id::VideoFormat, Id::SelectDevice}) Click(&sheet, b);
    EXPECT_EQ(opened, (std::vector<unsigned long>{8, 2}));
    EXPECT_TRUE(warned && s.DeviceName == "Cam C");
    EXPECT_TRUE(Get<QWidget>(&sheet, Id::VideoSource)->isEnabled());
    EXPECT_FALSE(Get<QWidget>(&sheet, Id::VideoFormat)->isEnabled());
}

// The long-run pages go in on OK only: schedule rows become rule texts (a row nobody touched
// keeps its text, even one that does not read), a number past the range is limited, and a
// password left empty keeps the stored hash.
TEST(BasicSheet, LongRunPagesGoInOnOkOnly) {
    using F = ScheduleField;
    auto check = [](QWidget* sheet, F field, bool on, int day = 0) {
        Get<QCheckBox>(sheet, ScheduleControl(0, field, day))->setChecked(on);
    };
    auto end = [](QWidget* sheet, int h, int m) {
        Get<QTimeEdit>(sheet, ScheduleControl(0, F::End))->setTime(QTime(h, m));
    };
    const std::tuple<const char*, std::function<void(QWidget*)>, const char*> cases[] = {
        {"", [&](QWidget* d) { check(d, F::Use, true); }, "12345 08:00-18:00 mode1"},
        {"67 22:00-06:00 off", [](QWidget*) {}, "67 22:00-06:00 off"},
        {"67 22:00-06:00 off",
         [&](QWidget* d) {
             end(d, 7, 30);
             Get<QComboBox>(d, ScheduleControl(0, F::Action))->setCurrentIndex(2);
             check(d, F::FirstDay, true, 2);
         },
         "367 22:00-07:30 mode3"},
        {"12345 08:00-18:00 mode1", [&](QWidget* d) { check(d, F::Use, false); }, ""},
        {"1 08:00-18:00 mode2", [&](QWidget* d) { check(d, F::FirstDay, false); }, ""},  // no day
        {"", [&](QWidget* d) { check(d, F::Use, true), end(d, 8, 0); }, ""},             // no time
    };
    const WebInfo web{"AB:CD", {}, [](const std::string& p) { return "hash(" + p + ")"; }};
    for (const auto& [stored, edit, saved] : cases) {
        BasicSettings basic;
        LongRunSettings longRun;
        longRun.Schedule.Rule1 = stored;
        longRun.Schedule.Rule2 = "not a rule";
        longRun.Web.Password = "old-hash";
        const LongRunSettings before = longRun;
        for (const bool ok : {false, true}) {
            CBasicSetSheet sheet(nullptr, basic, DeviceHooks{}, {}, &longRun, web);
            edit(&sheet);
            Get<SpinEdit>(&sheet, Id::PictureDays)->Edit()->setText("99999");
            Get(&sheet, Id::PushUrl)->setText("https://ntfy.sh/room");
            Get<QCheckBox>(&sheet, Id::ScheduleEnable)->setChecked(true);
            Get(&sheet, Id::WebPassword)->setText(*saved ? "" : "s3cret");
            ok ? sheet.accept() : sheet.reject();
            EXPECT_EQ(sheet.LongRunApplied(), ok);
            EXPECT_TRUE(ok || longRun == before);
        }
        EXPECT_EQ(longRun.Schedule.Rule1 + "|" + longRun.Schedule.Rule2,
                  std::string(saved) + "|not a rule")
            << stored;
        EXPECT_EQ(longRun.Web.Password, *saved ? "old-hash" : "hash(s3cret)");
        EXPECT_EQ(longRun.Retention.PictureDays, KeyOf(&RetentionSettings::PictureDays).Max);
        EXPECT_EQ(longRun.Hooks.PushUrl + std::to_string(longRun.Schedule.Enable),
                  "https://ntfy.sh/room1");
    }
}

// ------------------------------------------------------------------ stream cameras

namespace {

// A device list like the core library's: the local cameras, then the stream cameras.
struct FakeDevices {
    std::vector<std::string> Local{"Local Cam"};
    std::vector<StreamSource> Streams;
    std::vector<std::string> Reopened;  // one per change
    DeviceHooks Hooks(const std::string& file) {
        DeviceHooks h;
        h.StreamSourcesFile = file;
        h.DeviceNames = [this] {
            std::vector<std::string> names = Local;
            for (const StreamSource& s : Streams) names.push_back(s.Name);
            return names;
        };
        h.StreamSourcesChanged = [this](const auto& sources, const std::string& reopen) {
            Streams = sources;
            Reopened.push_back(reopen);
        };
        return h;
    }
};

// Answers the stream camera editor with name (and url; a rename shows no URL and no password).
ModalAnswerer FillEditor(const QString& name, const QString* url = nullptr) {
    return ModalAnswerer([=](QWidget* editor) {
        Find<QLineEdit>(editor, "streamName")->setText(name);
        if (url) Find<QLineEdit>(editor, "streamUrl")->setText(*url);
        EXPECT_EQ(url != nullptr, Find(editor, "streamUrl") != nullptr);  // no URL on a rename
        Accept(editor);
    });
}

QStringList ListTexts(QWidget* dialog) {
    QStringList out;
    for (QListWidgetItem* i :
         Find<QListWidget>(dialog, "streamList")->findItems("", Qt::MatchContains))
        out << i->text();
    return out;
}

// Selects the stream camera in row, presses 削除 and answers the question with button.
void Remove(QWidget* dialog, int row, const char* name, const char* button) {
    Find<QListWidget>(dialog, "streamList")->setCurrentRow(row);
    ModalAnswerer answer([&](QWidget* box) {
        EXPECT_TRUE(static_cast<QMessageBox*>(box)->text().contains(QString::fromUtf8(name)));
        for (QAbstractButton* b : static_cast<QMessageBox*>(box)->buttons())
            if (b->text() == QString::fromUtf8(button)) b->click();
    });
    Press(dialog, "streamRemove");
}

}  // namespace

// Every change is saved at once; キャンセル then puts back the cameras and opens the device that
// was open before.
TEST(StreamCameras, AddRenameRemoveGoThroughTheSettingsFileAndCancelUndoesThem) {
    qvtest::TempDir home;
    const std::string ini = home.File("Quorvex.ini");
    const std::vector<StreamSource> before{{"Door", "/a.mp4"}};
    ASSERT_TRUE(SaveStreamSources(ini, before));
    FakeDevices devices;
    devices.Streams = before;
    CDeviceSelectDlg dialog(nullptr, devices.Hooks(ini), "Door");
    const QString url = QStringLiteral("rtsp://admin:secret@192.168.1.20/stream1");
    {
        ModalAnswerer add = FillEditor(QStringLiteral("  Porch "), &url);
        Press(&dialog, "streamAdd");
    }
    EXPECT_EQ(LoadStreamSources(ini)[1], (StreamSource{"Porch", url.toStdString()}));  // trimmed
    EXPECT_EQ(dialog.SelectedName(), "Porch");  // the new camera is offered at once
    EXPECT_EQ(ListTexts(&dialog).join("|"),
              "Door    /a.mp4|Porch    rtsp://***@192.168.1.20/stream1");
    Find<QListWidget>(&dialog, "streamList")->setCurrentRow(1);
    {
        ModalAnswerer rename = FillEditor(QStringLiteral("Gate"));
        Press(&dialog, "streamRename");
    }
    EXPECT_EQ(LoadStreamSources(ini)[1], (StreamSource{"Gate", url.toStdString()}));
    EXPECT_EQ(dialog.SelectedName(), "Gate");  // the selection follows the name
    // Remove asks first: ｷｬﾝｾﾙ keeps the camera, 削除 removes it and nothing of the URL stays.
    Remove(&dialog, 1, "Gate", "ｷｬﾝｾﾙ");
    EXPECT_EQ(LoadStreamSources(ini).size(), 2u);
    Remove(&dialog, 1, "Gate", "削除");
    EXPECT_EQ(LoadStreamSources(ini), before);
    EXPECT_EQ(qvtest::ReadFile(ini).find("secret"), std::string::npos);
    EXPECT_EQ(dialog.SelectedName(), "Local Cam");
    Remove(&dialog, 0, "Door", "削除");
    EXPECT_TRUE(LoadStreamSources(ini).empty() && ListTexts(&dialog).empty());
    EXPECT_EQ(devices.Reopened, (std::vector<std::string>(4, "Door")));
    dialog.reject();
    EXPECT_EQ(LoadStreamSources(ini), before);
    EXPECT_EQ(devices.Streams, before);
    EXPECT_EQ(devices.Reopened.size(), 5u);
}

// A refused camera is explained and the editor stays open; a full device list takes none.
TEST(StreamCameras, RefusedSourceIsExplainedAndNothingIsSaved) {
    qvtest::TempDir home;
    const std::string ini = home.File("Quorvex.ini");
    using P = StreamSourceProblem;
    const std::tuple<QString, size_t, P> cases[] = {
        {"A;B", 0, P::Semicolon}, {"local cam", 1, P::DuplicateName}, {"Cam", 10, P::TooMany}};
    for (const auto& [name, locals, problem] : cases) {
        FakeDevices devices;
        devices.Local.resize(locals, "Cam");  // none: an empty list
        CDeviceSelectDlg dialog(nullptr, devices.Hooks(ini), "");
        QString shown;
        bool editorStayedOpen = false;
        ModalAnswerer answer([&](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                shown = box->text();
                box->accept();
            } else if (!shown.isEmpty()) {  // the editor is still there after the refusal
                editorStayedOpen = true;
                static_cast<QDialog*>(w)->reject();
            } else {
                Find<QLineEdit>(w, "streamName")->setText(name);
                Find<QLineEdit>(w, "streamUrl")->setText("rtsp://cam/1");
                w->setProperty("answered", false);  // comes back after the box
                Accept(w);
            }
        });
        Press(&dialog, "streamAdd");
        EXPECT_EQ(shown, QString::fromStdString(StreamSourceProblemMessage(problem)));
        EXPECT_EQ(editorStayedOpen, problem != P::TooMany) << name.toStdString();
        EXPECT_EQ(qvtest::ReadFile(ini).find("cam/1"), std::string::npos);
    }
}

// The window's hooks: a camera added in the device selection restarts the core library with it
// and is the device the sheet takes.
TEST(StreamCameras, AddedCameraIsOpenedThroughTheWindow) {
    struct Core : qvtest::FakeCore {
        void SetStreamSources(const std::vector<StreamSource>& sources) override {
            Names = {"Local Cam"};
            for (const StreamSource& s : sources) Names.push_back(s.Name);
        }
    } core;
    qvtest::FakeSound sound;
    qvtest::TempDir home;
    qv::engine::EngineOptions options;
    options.ProgramFolder = home.Path() + "/";
    options.SettingsFile = home.File("Quorvex.ini");
    options.Echo = nullptr;
    CMonitorDlg window(core, sound, options);
    bool added = false;
    ModalAnswerer answer([&](QWidget* w) {
        if (!Get<QComboBox>(w, Id::DeviceList)) {  // the editor
            Find<QLineEdit>(w, "streamName")->setText("Porch");
            Find<QLineEdit>(w, "streamUrl")->setText("rtsp://cam/1");
        } else if (!added) {
            added = true;
            w->setProperty("answered", false);  // comes back after the editor
            return Press(w, "streamAdd");
        }
        Accept(w);
    });
    window.RunDialog = [](QDialog& sheet) {
        Click(&sheet, Id::SelectDevice);
        return static_cast<int>(QDialog::Accepted);
    };
    window.OnCommand(qv::window::CmdBasicSettings);
    EXPECT_EQ(window.Engine().Settings()->Basic.DeviceName, "Porch");
    EXPECT_EQ(core.LastStarted, 1);
    EXPECT_EQ(LoadStreamSources(options.SettingsFile),
              (std::vector<StreamSource>{{"Porch", "rtsp://cam/1"}}));
}

// ------------------------------------------------------------------ mail submission

namespace {

TestSendFunction RealTestSend() {
    return [](const MailSettings& mail, std::function<bool()> stop) {
        const TestMailResult r = SendTestMail(mail, {.TimeoutMs = 10000, .StopRequested = stop});
        return TestSendOutcome{r.Sent, r.Text};
    };
}

// A dialog whose unsaved fields name the server on port, with the real test mail.
std::unique_ptr<CWarningSetDlg> AimedAt(int port, WarningDialogData data = DefaultData()) {
    auto dialog = std::make_unique<CWarningSetDlg>(nullptr, data, 0, "/opt/qv/", nullptr);
    EXPECT_FALSE(Find(dialog.get(), "testSend")->isEnabled());  // nothing to send with yet
    dialog->SetTestSend(RealTestSend());
    Get(dialog.get(), Id::SmtpServer)->setText("127.0.0.1");
    Get(dialog.get(), Id::MailAddress)->setText("camera@example.org");
    Get(dialog.get(), Id::SendAddress)->setText("owner@example.org");
    Find<QSpinBox>(dialog.get(), "smtpPort")->setValue(port);
    return dialog;
}

}  // namespace

// "テスト送信" with the unsaved fields against a real SMTP dialogue: what the server said shows.
TEST(MailSubmission, TestSendShowsWhatTheServerDid) {
    for (const std::string rcpt : {"250 2.1.5 Ok", "554 5.7.1 Relay access denied"}) {
        const bool sent = rcpt[0] == '2';
        qvtest::ScriptedServer server;
        server.Send("220 mail.test ESMTP\r\n").ExpectLine().Send("250 mail.test\r\n");
        server.ExpectLine().Send("250 2.1.0 Ok\r\n").ExpectLine().Send(rcpt + "\r\n");
        if (sent) server.ExpectLine().Send("354 go\r\n").ExpectData().Send("250 2.0.0 Ok\r\n");
        server.ExpectLine().Send("221 2.0.0 Bye\r\n");
        ASSERT_TRUE(server.Start());
        auto dialog = AimedAt(server.Port());
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString said;
        ModalAnswerer answer([&](QWidget* w) {
            icon = static_cast<QMessageBox*>(w)->icon();
            said = static_cast<QMessageBox*>(w)->text();
            Accept(w);
        });
        auto* button = Find(dialog.get(), "testSend");
        Press(dialog.get(), "testSend");
        EXPECT_FALSE(button->isEnabled());  // while it runs
        EXPECT_TRUE(qvtest::WaitFor([&] { return icon != QMessageBox::NoIcon; }, 30000));
        EXPECT_TRUE(qvtest::WaitFor([&] { return button->isEnabled(); }, 5000));
        EXPECT_EQ(icon, sent ? QMessageBox::Information : QMessageBox::Warning);
        EXPECT_TRUE(sent || said.contains(QStringLiteral("Relay access denied")))
            << said.toStdString();
        const std::string heard = server.Transcript();
        EXPECT_NE(heard.find("MAIL FROM:<camera@example.org>\r\nRCPT TO:<owner@example.org>"),
                  std::string::npos)
            << heard;
        EXPECT_EQ(dialog->Result().Mail.SmtpServer, "");  // not accepted: the copy has no server
    }
}

TEST(MailSubmission, ClosingTheDialogStopsATestMailUnderWay) {
    qvtest::ScriptedServer server;
    server.Pause(6000).Send("220 late\r\n");  // greets long after the dialog closed
    ASSERT_TRUE(server.Start());
    auto dialog = AimedAt(server.Port());
    Press(dialog.get(), "testSend");
    EXPECT_FALSE(Find(dialog.get(), "testSend")->isEnabled());  // under way
    QApplication::processEvents(QEventLoop::AllEvents, 300);
    QElapsedTimer t;
    t.start();
    dialog->reject();
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // no box after closing
}
