// The window in process, under a real X server: the built layout against the
// table, the four handlers, the message and error boxes, and binding by name.
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "conversion/link_conversion.h"
#include "conversion/display.h"
#include "platform/qt/desktop.h"
#include "platform/qt/line_edit.h"
#include "platform/qt/text.h"
#include "platform/vcl.h"
#include "ui/unit1.h"

using namespace quenlow;
using namespace quenlow::platform;

namespace {

// What a message box showed. The default shown = false means that no box opened, and plainOk is
// true when the OK button carries no icon.
struct Box {
  bool shown = false;
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttons = 0;
  bool plainOk = false;
};

// Runs `trigger`, answering with OK the first message box it opens, and
// reports what that box showed.
Box AnswerBox(const std::function<void()>& trigger) {
  // The timer fires while events are being processed, so a box that opens inside trigger() is
  // found and answered from within that same call. When none opens, the defaults come back with
  // shown still false.
  Box box;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // The cast gives null both when no modal widget is active and when the active one is not a
    // message box, so the next tick simply looks again.
    auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (shown == nullptr || box.shown) return;
    // Everything is copied out before the click, since the click closes the box.
    box = {true, shown->windowTitle(), shown->text(), shown->icon(),
           static_cast<int>(shown->buttons().size()),
           shown->button(QMessageBox::Ok)->icon().isNull()};
    shown->button(QMessageBox::Ok)->click();
  });
  // Polling has to start before the trigger: a modal box keeps trigger() from returning until
  // somebody answers it.
  poll.start();
  trigger();
  poll.stop();
  return box;
}

// Written as Unicode here and compared both with what the box shows and, in bytesBecomeText, with
// the program's own RejectionMessage bytes.
const QString kRejection = QString::fromUtf8("链接不合法，应该为“Flashget://”形式");
// A link whose address comes out as "abc". The trailing "&1" leaves no trace in the result.
const char kAbcLink[] = "Flashget://W0ZMQVNIR0VUXWFiY1tGTEFTSEdFVF0=&1";
// 70 bytes: "http://example.com/" and 51 x.
const char kLongLink[] =
    "Flashget://W0ZMQVNIR0VUXWh0dHA6Ly9leGFtcGxlLmNvbS94eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4"
    "eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHhbRkxBU0hHRVRd";
// The address expected from kLongLink: 19 + 51 = 70 characters, long enough to be shortened for
// display but not for the clipboard.
const QString kLongAddress = QStringLiteral("http://example.com/") + QString(51, 'x');

// A form whose description names a control and a handler given by the test;
// its one handler fails.
class TTestForm final : public TForm {
 public:
  // Static because CreateForm makes the form itself, so a test must set both names before there is
  // an object to set them on. They are views, so the text they point to must outlive the form's
  // use of it; the tests pass literals.
  static inline std::string_view control, handler;
  TEdit* Edit1 = nullptr;

 protected:
  const FormDescription& Description() const override {
    // The description is rebuilt from the two static names at each call. It is returned by
    // reference, so it lives in a member, which is mutable because this method is const.
    static const TFontDescription font{u"MS Sans Serif", -11, TFontCharset::Default, clWindowText};
    description_ = {.name = "Probe", .className = "TTestForm", .left = 0, .top = 0,
                    .clientWidth = 10, .clientHeight = 10, .caption = u"x", .color = clBtnFace,
                    .font = font,
                    .controls = {{.kind = ControlKind::Edit, .name = control, .left = 0, .top = 0,
                                  .width = 5, .height = 5, .text = u"", .font = font,
                                  .tabOrder = 0, .onClick = handler}}};
    return description_;
  }
  // The names a description can be bound to: the field "Edit1" and the method "Edit1Click". The
  // start-up test depends on there being no others.
  void Publish(Publisher& publisher) override {
    publisher.Field("Edit1", Edit1);
    publisher.Method("Edit1Click", this, &TTestForm::Fail);
  }

 private:
  void Fail(TObject&) { throw EClipboardException("Cannot open clipboard"); }
  mutable FormDescription description_;
};

}  // namespace

// Drives one real window through all the tests. Qt Test runs the private slots in the order they
// are declared, and they share the window, the clipboard, the opener's log and ConvertedAddress.
// The order therefore matters: the layout test expects Edit1's initial text, and
// copyAndOpenBeforeAnyConversion must come before the first Convert.
class WindowTest : public QObject {
  Q_OBJECT

  QWidget* window_ = nullptr;
  // These pointers are looked up by object name in initTestCase; the window owns the widgets.
  QLineEdit* edit1_ = nullptr;
  QLineEdit* edit2_ = nullptr;
  QPushButton* button1_ = nullptr;
  QPushButton* button2_ = nullptr;
  QPushButton* button3_ = nullptr;
  QString openLog_;

  // Goes through the input box and the button, so the real click handler runs. An input that is
  // rejected opens a message box, which would hold up the test; such calls must be wrapped in
  // AnswerBox.
  void Convert(const QString& input) {
    edit1_->setText(input);
    QTest::mouseClick(button1_, Qt::LeftButton);
  }

  // The addresses handed to the opener so far, one per log line. A log that does not exist reads
  // as an empty list, so a test can delete the file to start afresh.
  QStringList Opened() {
    QFile log(openLog_);
    if (!log.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
  }

 private slots:
  void initTestCase() {
    // The stand-in for the desktop's opener, first on PATH, logs what it is given.
    openLog_ = qEnvironmentVariable("QUENLOW_OPEN_LOG");
    // Without the log path the opening tests could not see what was opened. A failure here makes
    // Qt Test skip the remaining tests.
    QVERIFY2(!openLog_.isEmpty(), "run through tests/gui/run-with-display.sh");
    Application->Initialize();
    Application->SetTitle("Quenlow");
    Application->CreateForm(Form1);
    // Form1 is the program's own form object, not a QWidget, so the Qt window behind it is found
    // by its object name.
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() == "Form1") window_ = top;
    }
    QVERIFY(window_ != nullptr);
    edit1_ = window_->findChild<QLineEdit*>("Edit1");
    edit2_ = window_->findChild<QLineEdit*>("Edit2");
    button1_ = window_->findChild<QPushButton*>("Button1");
    button2_ = window_->findChild<QPushButton*>("Button2");
    button3_ = window_->findChild<QPushButton*>("Button3");
    // findChild gives null for a name it cannot find; checking here lets the tests use the
    // pointers unguarded.
    QVERIFY(edit1_ && edit2_ && button1_ && button2_ && button3_);
    window_->show();
    // Clicks and focus need a window that is really on the screen, and the X server shows it some
    // time after show().
    QVERIFY(QTest::qWaitForWindowExposed(window_));
    window_->activateWindow();
  }

  void focusStartsOnTheConvertButton() {
    // Focus arrives through the event loop after activation, so the comparison is retried instead
    // of made once.
    QTRY_COMPARE(QApplication::focusWidget(), button1_);
  }

  // Supplies the rows for layoutMatchesTheTable, which Qt Test runs once per row.
  void layoutMatchesTheTable_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<bool>("readOnly");
    // The buttons have no colour of their own in the table, so the palette's default is expected
    // for them.
    const QColor text = QApplication::palette().color(QPalette::ButtonText);
    // Edit1's height follows its font; the rest is as the table gives it.
    const int edit1Height = QFontMetrics(edit1_->font()).height() + 8;
    QTest::newRow("Button1") << "Button1" << QRect(8, 127, 209, 90) << "转换" << 32 << text << false;
    QTest::newRow("Edit1") << "Edit1" << QRect(7, 16, 673, edit1Height) << "输入" << 32
                           << QColor(128, 0, 0) << false;
    QTest::newRow("Edit2") << "Edit2" << QRect(8, 65, 673, 43) << "输出" << 32
                           << QColor(0, 128, 0) << true;
    QTest::newRow("Button2") << "Button2" << QRect(234, 127, 209, 89) << "到粘贴板   " << 32 << text
                             << false;
    QTest::newRow("Button3") << "Button3" << QRect(463, 127, 209, 90) << "直接打开   " << 32 << text
                             << false;
  }

  void layoutMatchesTheTable() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(int, pixelSize);
    QFETCH(QColor, color);
    QFETCH(bool, readOnly);
    auto* widget = window_->findChild<QWidget*>(name);
    QVERIFY(widget != nullptr);
    QCOMPARE(widget->geometry(), geometry);
    QCOMPARE(widget->font().pixelSize(), pixelSize);
    if (auto* box = qobject_cast<QLineEdit*>(widget)) {
      // This holds just as long as nothing has been typed into or converted from Edit1, hence the
      // test's early place.
      if (name == "Edit1") QCOMPARE(box->text(), text);  // Edit2 may have been written
      QCOMPARE(box->isReadOnly(), readOnly);
      // Edit boxes draw their text with the Text role and buttons with ButtonText, so the two
      // branches read different roles.
      QCOMPARE(box->palette().color(QPalette::Text), color);
      QCOMPARE(box->font().families().value(0), QString("MS Serif"));
    } else {
      auto* button = qobject_cast<QPushButton*>(widget);
      QCOMPARE(button->text(), text);
      QCOMPARE(button->palette().color(QPalette::ButtonText), color);
      QCOMPARE(button->font().families().value(0), QString("MS Sans Serif"));
    }
  }

  void windowMatchesTheTable() {
    // The window's caption and the application's title are separate: the title set in initTestCase
    // is the one the message boxes carry.
    QCOMPARE(window_->windowTitle(), QString("Tavrin"));
    QCOMPARE(window_->size(), QSize(688, 231));
    QCOMPARE(window_->font().pixelSize(), 11);
    QCOMPARE(QCoreApplication::applicationName(), QString("Quenlow"));
    QVERIFY(!QApplication::windowIcon().isNull());
    QCOMPARE(QApplication::windowIcon().availableSizes().size(), 5);
    // Tab order 0 to 4.
    QList<QWidget*> order{button1_};
    // Four steps from Button1 give the five controls. The start is fixed because Qt's focus chain
    // is a ring with no first widget.
    for (int i = 0; i < 4; ++i) order.append(order.last()->nextInFocusChain());
    QCOMPARE(order, (QList<QWidget*>{button1_, edit1_, edit2_, button2_, button3_}));
  }

  void copyAndOpenBeforeAnyConversion() {
    // The old text makes the check meaningful: an empty clipboard afterwards shows that the copy
    // wrote the empty address over it.
    QApplication::clipboard()->setText("stale");
    QTest::mouseClick(button2_, Qt::LeftButton);
    QCOMPARE(QApplication::clipboard()->text(), QString());
    // An empty address: nothing is opened and nothing is reported.
    const Box box = AnswerBox([&] { QTest::mouseClick(button3_, Qt::LeftButton); });
    QVERIFY(!box.shown);
    // That nothing happens cannot be polled for, so an opener started by mistake gets 200 ms to
    // write its log.
    QTest::qWait(200);
    QCOMPARE(Opened(), QStringList());
  }

  void rejectionShowsTheMessageAndChangesNothing() {
    // Leaves a known result behind, so that a rejection that touched the output or the stored
    // address would show.
    Convert(kAbcLink);
    QCOMPARE(edit2_->text(), QString("abc"));
    // The box's initial text, an empty input and an ordinary web address: none has the expected
    // prefix.
    for (const QString& input : {QString("输入"), QString(), QString("http://example.com/")}) {
      const Box box = AnswerBox([&] { Convert(input); });
      QVERIFY(box.shown);
      QCOMPARE(box.title, QString("Quenlow"));
      QCOMPARE(box.text, kRejection);
      QCOMPARE(box.icon, QMessageBox::NoIcon);
      QCOMPARE(box.buttons, 1);
      QVERIFY(box.plainOk);
      QCOMPARE(edit2_->text(), QString("abc"));
      QCOMPARE(QString::fromStdString(ConvertedAddress), QString("abc"));
    }
    // Copy still acts on the last accepted address.
    QTest::mouseClick(button2_, Qt::LeftButton);
    QCOMPARE(QApplication::clipboard()->text(), QString("abc"));
  }

  void longAddressIsShortenedOnlyInTheBox() {
    Convert(kLongLink);
    // Of 70 characters the first 14 and the last 25 (from index 45) stay, with 9 characters of
    // filler between them: 48 in all.
    QCOMPARE(edit2_->text(), kLongAddress.left(14) + "  .....  " + kLongAddress.mid(45));
    QCOMPARE(edit2_->cursorPosition(), 0);  // its start is what shows
    QTest::mouseClick(button2_, Qt::LeftButton);
    QCOMPARE(QApplication::clipboard()->text(), kLongAddress);
    QTest::mouseClick(button3_, Qt::LeftButton);
    // The opener writes its log on its own time, so the comparison is retried until the line
    // appears.
    QTRY_COMPARE(Opened(), QStringList{kLongAddress});
  }

  void nonAsciiAddressesKeepTheirBytes() {
    // GBK bytes of "链接" between the markers: shown and copied as Chinese,
    // opened with the very bytes percent-encoded.
    Convert("Flashget://W0ZMQVNIR0VUXWh0dHA6Ly9hL8G0vdNbRkxBU0hHRVRd");
    // The bytes are not valid UTF-8, so they are read as GBK for display.
    QCOMPARE(edit2_->text(), QString::fromUtf8("http://a/链接"));
    QTest::mouseClick(button2_, Qt::LeftButton);
    QCOMPARE(QApplication::clipboard()->text(), QString::fromUtf8("http://a/链接"));
    // The log still holds the address opened by the previous test; without removing it the list
    // would have two entries.
    QFile::remove(openLog_);
    QTest::mouseClick(button3_, Qt::LeftButton);
    QTRY_COMPARE(Opened(), QStringList{"http://a/%C1%B4%BD%D3"});
  }

  void longLinksKeepTheirTail() {
    // 60000 bytes of address: past any default length limit of an edit box.
    const QString address = QString(60000, 'y');
    const QByteArray payload = ("[FLASHGET]" + address.toLatin1() + "[FLASHGET]").toBase64();
    Convert("Flashget://" + QString::fromLatin1(payload));
    QTest::mouseClick(button2_, Qt::LeftButton);
    QCOMPARE(QApplication::clipboard()->text(), address);
    // Integer division: 59961 / 2 = 29980, less 1, plus the 9 characters of filler, gives 29988.
    QCOMPARE(edit2_->text().size(), (60000 - 39) / 2 - 1 + 9);
  }

  void onlyNetworkAddressesAreOpened() {
    const QString refused = QString::fromUtf8("此地址不是网络地址，未打开");
    // 303 characters, of which the box is expected to show the first 200.
    const QString longPath = "C:\\" + QString(300, 'p');
    struct Case { QString address, shownInBox; };
    for (const Case& c : {Case{"file:///etc/passwd", "file:///etc/passwd"},
                          Case{"\\\\host\\share\\x.exe", "\\\\host\\share\\x.exe"},
                          Case{"--help", "--help"},
                          Case{"<b>x</b>", "<b>x</b>"},  // shown as text, not markup
                          Case{longPath, longPath.left(200)}}) {
      // These payloads carry the leading marker alone; the address still comes out whole, as the
      // next check shows.
      Convert("Flashget://" + QString::fromLatin1(("[FLASHGET]" + c.address.toLatin1()).toBase64()));
      QCOMPARE(QString::fromStdString(ConvertedAddress), c.address);
      // Cleared for every case, so that an empty log below speaks for this address alone.
      QFile::remove(openLog_);
      const Box box = AnswerBox([&] { QTest::mouseClick(button3_, Qt::LeftButton); });
      QVERIFY(box.shown);
      QCOMPARE(box.title, QString("Quenlow"));
      QCOMPARE(box.text, refused + "\n" + c.shownInBox);
      QCOMPARE(box.icon, QMessageBox::Information);
      QCOMPARE(box.buttons, 1);
      QTest::qWait(200);
      QCOMPARE(Opened(), QStringList());
      // Copying is not refused: the address is the user's to use.
      QTest::mouseClick(button2_, Qt::LeftButton);
      QCOMPARE(QApplication::clipboard()->text(), c.address);
    }
  }

  void acceptedEmptyPayloadEmptiesTheBox() {
    // An empty payload is accepted, not rejected, so no box needs answering. Edit2 still holds the
    // previous test's output, so finding it empty shows that it was written.
    Convert("Flashget://");
    QCOMPARE(edit2_->text(), QString());
    QTest::mouseClick(button2_, Qt::LeftButton);
    QCOMPARE(QApplication::clipboard()->text(), QString());
  }

  void clickIntoEitherBoxSelectsTheInput() {
    edit1_->setText("输入");
    // The selection is dropped before each click, so that what is selected afterwards comes from
    // that click.
    edit1_->deselect();
    QTest::mouseClick(edit1_, Qt::LeftButton);
    QCOMPARE(edit1_->selectedText(), QString("输入"));
    edit1_->deselect();
    QTest::mouseClick(edit2_, Qt::LeftButton);
    QCOMPARE(edit1_->selectedText(), QString("输入"));
    QCOMPARE(edit2_->selectedText(), QString());
  }

  void keyboard() {
    // Enter in the input box runs nothing.
    edit1_->setText(kAbcLink);
    // A marker text no conversion here produces: if it is still there, no conversion ran. It is
    // put back before the Enter check so that Space's result cannot pass for Enter's.
    edit2_->setText("before");
    edit1_->setFocus();
    QTest::keyClick(edit1_, Qt::Key_Return);
    QCOMPARE(edit2_->text(), QString("before"));
    // Space and Enter on the focused convert button both convert.
    button1_->setFocus();
    QTest::keyClick(button1_, Qt::Key_Space);
    QCOMPARE(edit2_->text(), QString("abc"));
    edit2_->setText("before");
    QTest::keyClick(button1_, Qt::Key_Return);
    QCOMPARE(edit2_->text(), QString("abc"));
  }

  void bytesBecomeText() {
    using platform::qt::FromBytes;
    QCOMPARE(FromBytes("abc"), QString("abc"));
    QCOMPARE(FromBytes("\xe9\x93\xbe\xe6\x8e\xa5"), QString::fromUtf8("链接"));  // UTF-8
    // The same two characters as above from other bytes. 0xC1 cannot occur in UTF-8, so this input
    // has to take the GBK path.
    QCOMPARE(FromBytes("\xc1\xb4\xbd\xd3"), QString::fromUtf8("链接"));          // GBK
    QCOMPARE(FromBytes(RejectionMessage), kRejection);
    QCOMPARE(platform::qt::ToBytes(QString::fromUtf8("链接")), "\xe9\x93\xbe\xe6\x8e\xa5");
    // The space and the raw byte 0xC1 are escaped, while the existing "%41" and the query's "?",
    // "=" and "&" stay as they are, so nothing is escaped twice.
    QCOMPARE(platform::qt::UrlBytes("http://a/b c\xc1%41?x=1&y"), QByteArray("http://a/b%20c%C1%41?x=1&y"));
  }

  void longTextsAreShownInPartButKeptWhole() {
    using platform::qt::LineEdit;
    LineEdit box(nullptr);
    box.show();
    // Exactly 1000 characters more than the box lays out, so there is a hidden part to lose.
    const QString whole = QString(LineEdit::kShown, 'a') + QString(1000, 'b');
    box.setWholeText(whole);
    QCOMPARE(box.text().size(), LineEdit::kShown);  // only so much is laid out
    QCOMPARE(box.wholeText(), whole);

    // Typing inside the shown part keeps what is behind it.
    box.setCursorPosition(0);
    QTest::keyClick(&box, Qt::Key_X);
    QCOMPARE(box.wholeText(), "x" + whole);

    // Copying all of it copies the whole text; typing over it replaces it whole.
    box.selectAll();
    QTest::keySequence(&box, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), "x" + whole);
    QTest::keyClick(&box, Qt::Key_Y);
    QCOMPARE(box.wholeText(), QString("y"));
    // The hidden part must go too when the selected text is typed over; otherwise it would
    // reappear behind the "y".
    QCOMPARE(box.hiddenLength(), 0);

    // A paste larger than what is laid out goes behind it; a paste over all
    // of the text replaces it whole.
    QApplication::clipboard()->setText(whole);
    QTest::keySequence(&box, QKeySequence::Paste);
    QCOMPARE(box.wholeText(), "y" + whole);
    box.selectAll();
    QApplication::clipboard()->setText("short");
    QTest::keySequence(&box, QKeySequence::Paste);
    QCOMPARE(box.wholeText(), QString("short"));

    // Text set from outside replaces everything, the hidden part included.
    box.setWholeText(whole);
    // setText is QLineEdit's own call and knows nothing of a hidden part, so the box has to drop
    // that part itself.
    box.setText("plain");
    QCOMPARE(box.wholeText(), QString("plain"));

    // Undo still works for ordinary pastes.
    box.setText("ab");
    // The cursor stands between the two letters, so a short paste gives "aZb" and a single undo
    // gives "ab" again.
    box.setCursorPosition(1);
    QApplication::clipboard()->setText("Z");
    QTest::keySequence(&box, QKeySequence::Paste);
    QCOMPARE(box.text(), QString("aZb"));
    QTest::keySequence(&box, QKeySequence::Undo);
    QCOMPARE(box.text(), QString("ab"));
  }

  void longLinksConvertThroughTheBoxes() {
    // 3 MiB of address: the boxes keep it all behind what they show.
    const QByteArray address(3 << 20, 'q');
    const QString link = "Flashget://" + QString::fromLatin1(("[FLASHGET]" + address).toBase64());
    // Set directly instead of through Convert, whose setText is not the call for text beyond the
    // shown part. The cast is unchecked and relies on the form building its edit boxes as
    // LineEdit.
    static_cast<platform::qt::LineEdit*>(edit1_)->setWholeText(link);
    QTest::mouseClick(button1_, Qt::LeftButton);
    QCOMPARE(QString::fromStdString(ConvertedAddress).size(), address.size());
    // wholeText, because text() would return just the part that is laid out.
    QCOMPARE(static_cast<platform::qt::LineEdit*>(edit2_)->wholeText(),
             QString::fromStdString(ShortenForDisplay(ConvertedAddress, DisplayLimit)));
    QTest::mouseClick(button2_, Qt::LeftButton);
    QCOMPARE(QApplication::clipboard()->text().size(), address.size());
  }

  void qtTextsFollowTheDesktopsLanguage() {
    // Loaded last, the Chinese translation answers first.
    QVERIFY(platform::qt::LoadTranslations(QLocale(QLocale::Chinese, QLocale::China)));
    QMessageBox box(QMessageBox::NoIcon, "t", "x", QMessageBox::Ok);
    QCOMPARE(box.button(QMessageBox::Ok)->text(), QString::fromUtf8("确定"));
    // The result tells whether a translation was found: true for Chinese above, false for a
    // language without one.
    QVERIFY(!platform::qt::LoadTranslations(QLocale(QLocale::Zulu)));
  }

  void errorEscapingAHandlerIsShownAndTheProgramGoesOn() {
    // Both names resolve here, so the form is created normally and the failure comes later, from
    // the handler.
    TTestForm::control = "Edit1";
    TTestForm::handler = "Edit1Click";
    TTestForm* form = nullptr;
    Application->CreateForm(form);
    QLineEdit* failing = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() == "Probe") failing = top->findChild<QLineEdit*>("Edit1");
    }
    QVERIFY(failing != nullptr);
    // The exception leaves Fail during the click and must end up as an error box, not pass through
    // Qt's event handling.
    const Box box = AnswerBox([&] { QTest::mouseClick(failing, Qt::LeftButton); });
    QVERIFY(box.shown);
    QCOMPARE(box.title, QString("Quenlow"));
    QCOMPARE(box.text, QString("Cannot open clipboard"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, 1);
    // The program goes on.
    Convert(kAbcLink);
    QCOMPARE(edit2_->text(), QString("abc"));
  }

  void namesThatDoNotResolveStopStartUp() {
    struct Case { std::string_view control, handler, message; };
    // Each case spoils one name and keeps the other valid, so the message shows which lookup
    // failed and quotes the class, the form and the missing name.
    for (const Case& c : {Case{"Edit1", "NoSuchClick", "TTestForm (Probe): no method named NoSuchClick"},
                          Case{"Edit9", "Edit1Click", "TTestForm (Probe): no field named Edit9"}}) {
      TTestForm::control = c.control;
      TTestForm::handler = c.handler;
      TTestForm* form = nullptr;
      try {
        Application->CreateForm(form);
        // Reached if CreateForm does not throw. QFAIL records the failure and returns from the
        // test; it is not caught below.
        QFAIL("no error");
      } catch (const EFormBinding& error) {
        QCOMPARE(std::string_view(error.what()), c.message);
      }
      // The caller's pointer must not be left pointing at a form that was never finished.
      QVERIFY(form == nullptr);
    }
    // The failed forms must not have taken the place of the main form.
    QCOMPARE(Application->MainForm(), static_cast<TForm*>(Form1));
  }
};

// Creates the QApplication and runs the slots. The moc file is included after it because the class
// with Q_OBJECT is defined in this source file, not in a header.
QTEST_MAIN(WindowTest)
#include "window_test.moc"
