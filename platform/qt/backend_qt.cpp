// The platform layer on Qt 6 Widgets.
#include <QApplication>
#include <QDesktopServices>
#include <QClipboard>
#include <QEvent>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QResource>
#include <QLibraryInfo>
#include <QLocale>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <limits>
#include <map>

#include "platform/backend.h"
#include "platform/qt/desktop.h"
#include "platform/qt/line_edit.h"
#include "platform/qt/text.h"

namespace quenlow::platform::backend {
namespace {

using qt::FromBytes;
using qt::ToBytes;

QString FromUtf16(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

QColor ToQColor(TColor color, const QPalette& palette) {
  if (IsSystemColor(color)) {
    switch (SystemColorIndex(color)) {
      case 8: return palette.color(QPalette::WindowText);
      default: return palette.color(QPalette::Window);  // button face
    }
  }
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

QFont ToQFont(const TFontDescription& description) {
  QFont font;
  const QString name = FromUtf16(description.name);
  font.setFamilies({name});
  // The Windows bitmap faces are rarely present here; ask for their kind.
  const bool serif = name.contains(QLatin1String("Serif")) && !name.contains(QLatin1String("Sans"));
  font.setStyleHint(serif ? QFont::Serif : QFont::SansSerif);
  font.setPixelSize(std::abs(description.height));
  return font;
}

void ApplyFont(QWidget& widget, const TFontDescription& description, QPalette::ColorRole role) {
  widget.setFont(ToQFont(description));
  QPalette palette = widget.palette();
  const QColor color = ToQColor(description.color, palette);
  palette.setColor(QPalette::Active, role, color);
  palette.setColor(QPalette::Inactive, role, color);
  widget.setPalette(palette);
}

QIcon ApplicationIcon() {
  // Raw ARGB pixels, stored uncompressed and kept in that form: no image
  // reader (it would first load every image-format plugin installed), no
  // decompression, and no conversion, here or where Qt hands the icon to X
  // (_NET_WM_ICON is ARGB). The pixmaps share the pixels with the program.
  QIcon icon;
  for (const int size : {16, 32, 48, 128, 256}) {
    const QResource pixels(QStringLiteral(":/icons/MAINICON-%1.argb").arg(size));
    if (!pixels.isValid() || pixels.compressionAlgorithm() != QResource::NoCompression ||
        pixels.size() != qint64{size} * size * 4) {
      continue;
    }
    const QImage image(pixels.data(), size, size, QImage::Format_ARGB32);
    icon.addPixmap(QPixmap::fromImage(image, Qt::NoFormatConversion));
  }
  return icon;
}

// Windows and boxes take the application's icon; set once, on the first
// window or box.
void SetApplicationIcon() {
  if (QApplication::windowIcon().isNull()) QApplication::setWindowIcon(ApplicationIcon());
}

class QtEdit final : public TEdit {
 public:
  QtEdit(std::string name, qt::LineEdit* box) : TEdit(std::move(name)), box_(box) {}
  std::string Text() const override { return ToBytes(box_->wholeText()); }
  void SetText(std::string_view bytes) override {
    box_->setWholeText(FromBytes(bytes));
    // Show the start of a long text, as a Windows edit box does.
    box_->setCursorPosition(0);
  }
  void SelectAll() override { box_->selectAll(); }

 private:
  qt::LineEdit* box_;
};

class QtButton final : public TButton {
 public:
  explicit QtButton(std::string name) : TButton(std::move(name)) {}
};

// A click on an edit box: the left button released over it.
class ClickFilter final : public QObject {
 public:
  ClickFilter(QObject* parent, TForm& form, TControl& control)
      : QObject(parent), form_(form), control_(control) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      auto* widget = static_cast<QWidget*>(watched);
      if (mouse->button() == Qt::LeftButton && widget->rect().contains(mouse->position().toPoint())) {
        form_.Click(control_);
      }
    }
    return false;
  }

 private:
  TForm& form_;
  TControl& control_;
};

class QtForm final : public NativeForm {
 public:
  QtForm(const FormDescription& description, TForm& form) : window_(new QWidget) {
    window_->setObjectName(QString::fromUtf8(description.name.data(),
                                             static_cast<qsizetype>(description.name.size())));
    window_->setWindowTitle(FromUtf16(description.caption));
    QPalette face = window_->palette();
    face.setColor(QPalette::Window, ToQColor(description.color, face));
    window_->setPalette(face);
    window_->move(description.left, description.top);
    window_->resize(description.clientWidth, description.clientHeight);

    std::vector<std::pair<int, QWidget*>> tabOrder;
    for (const ControlDescription& row : description.controls) {
      const std::string name(row.name);
      QWidget* widget = nullptr;
      if (row.kind == ControlKind::Edit) {
        // The font before the text: each text is laid out once, in its own font.
        auto* box = new qt::LineEdit(window_.get());
        ApplyFont(*box, row.font, QPalette::Text);
        box->setText(FromUtf16(row.text));
        box->setReadOnly(row.readOnly);
        auto edit = std::make_unique<QtEdit>(name, box);
        if (!row.onClick.empty()) box->installEventFilter(new ClickFilter(box, form, *edit));
        controls_.emplace(name, std::move(edit));
        widget = box;
      } else {
        auto* push = new QPushButton(window_.get());
        ApplyFont(*push, row.font, QPalette::ButtonText);
        push->setText(FromUtf16(row.text));
        // Enter on a focused button presses it, as Space does; no button is
        // the window's default.
        push->setAutoDefault(true);
        auto button = std::make_unique<QtButton>(name);
        if (!row.onClick.empty()) {
          TControl* control = button.get();
          QObject::connect(push, &QPushButton::clicked, [&form, control] { form.Click(*control); });
        }
        controls_.emplace(name, std::move(button));
        widget = push;
      }
      widget->setObjectName(QString::fromStdString(name));
      int height = row.height;
      if (row.kind == ControlKind::Edit && row.autoSize) {
        // As on Windows: the font's line height and room for a 3D border.
        height = QFontMetrics(widget->font()).height() + 8;
      }
      widget->setGeometry(row.left, row.top, row.width, height);
      tabOrder.emplace_back(row.tabOrder, widget);
    }
    // The form's font last: every control has its own, so the form's is then
    // never laid out, and never looked up.
    ApplyFont(*window_, description.font, QPalette::WindowText);
    std::stable_sort(tabOrder.begin(), tabOrder.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < tabOrder.size(); ++i) {
      QWidget::setTabOrder(tabOrder[i - 1].second, tabOrder[i].second);
    }
    // The first control in tab order has the focus when the window first
    // becomes active.
    if (!tabOrder.empty()) tabOrder.front().second->setFocus();
    // The native window before the icon: Qt then converts the icon for X
    // and sends it once, not once on creating the window and again on top.
    (void)window_->winId();
    SetApplicationIcon();
  }

  TControl* Control(std::string_view name) override {
    const auto found = controls_.find(std::string(name));
    return found == controls_.end() ? nullptr : found->second.get();
  }

  ~QtForm() override {
    // Once the toolkit is gone (a form outliving the application object), its
    // windows are gone with it; deleting them then would crash.
    if (QCoreApplication::instance() == nullptr) (void)window_.release();
  }

  QWidget& Window() { return *window_; }

 private:
  std::unique_ptr<QWidget> window_;
  std::map<std::string, std::unique_ptr<TControl>> controls_;
};

}  // namespace

void Initialize() {
  if (QApplication::instance() == nullptr) {
    // Quenlow takes no arguments, so Qt sees none of the user's either.
    static int argc = 1;
    static char name[] = "quenlow";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }
  static bool translated = false;
  if (!translated) translated = qt::LoadTranslations(QLocale::system());
  QGuiApplication::setDesktopFileName(QStringLiteral("quenlow"));
}

void SetTitle(std::string_view title) {
  // The name the desktop and task bar know the program by.
  QCoreApplication::setApplicationName(FromBytes(title));
}

std::unique_ptr<NativeForm> CreateForm(const FormDescription& description, TForm& form) {
  return std::make_unique<QtForm>(description, form);
}

int Run(NativeForm& main) {
  static_cast<QtForm&>(main).Window().show();
  const int code = QApplication::exec();
  qt::StopReceivingLinks();
  return code;
}

void Post(std::function<void()> work) {
  QTimer::singleShot(0, QCoreApplication::instance(), std::move(work));
}

void BringToFront(NativeForm& form) {
  QWidget& window = static_cast<QtForm&>(form).Window();
  window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
  window.show();
  window.raise();
  window.activateWindow();
}

void ShowBox(BoxKind kind, std::string_view text, unsigned codePage, std::string_view title,
             std::string_view detail) {
  const QMessageBox::Icon icon = kind == BoxKind::Error         ? QMessageBox::Critical
                                 : kind == BoxKind::Information ? QMessageBox::Information
                                                                : QMessageBox::NoIcon;
  QString shown = qt::FromCodePage(text, codePage);
  if (!detail.empty()) shown += QLatin1Char('\n') + FromBytes(detail);
  SetApplicationIcon();
  QMessageBox box(icon, FromBytes(title), shown, QMessageBox::Ok);
  // Text from a link is shown as it stands, never read as markup.
  box.setTextFormat(Qt::PlainText);
  box.button(QMessageBox::Ok)->setIcon(QIcon());  // a plain OK, whatever the theme
  box.exec();
}

void SetClipboardText(std::string_view bytes) {
  QGuiApplication::clipboard()->setText(FromBytes(bytes));
}

void Open(NativeForm&, std::string_view target) {
  // Qt hands the URL to the desktop (xdg-open on X11) as one argument, with no
  // shell in between. An empty address opens nothing.
  const QUrl url = QUrl::fromEncoded(qt::UrlBytes(target), QUrl::TolerantMode);
  if (!url.isEmpty()) QDesktopServices::openUrl(url);
}

}  // namespace quenlow::platform::backend

namespace quenlow::platform::qt {

bool LoadTranslations(const QLocale& locale) {
  // Debian keeps them apart from the library, in qt6-translations-l10n.
  auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return false;
  }
  QCoreApplication::installTranslator(translator.release());
  return true;
}

}  // namespace quenlow::platform::qt
