// The vocabulary the window code speaks: an application object, forms built
// from a stored description, edit boxes and buttons with click events bound by
// name, message boxes, the clipboard and the open request. Backends (Qt, Win32)
// implement it; nothing here names a toolkit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace quenlow::platform {

// Colours as the stored description writes them: 0x00BBGGRR, or a system
// colour index with the top byte set.
using TColor = std::uint32_t;
inline constexpr TColor clBtnFace = 0xFF00000F;
inline constexpr TColor clWindowText = 0xFF000008;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;

constexpr bool IsSystemColor(TColor color) { return (color >> 24) == 0xFF; }
// The system colour's index (COLOR_BTNFACE, COLOR_WINDOWTEXT…).
constexpr int SystemColorIndex(TColor color) { return static_cast<int>(color & 0xFF); }

enum class TFontCharset { Default, Ansi };

struct TFontDescription {
  std::u16string_view name;
  int height;  // negative: character height in pixels at 96 dpi
  TFontCharset charset;
  TColor color;
};

enum class ControlKind { Button, Edit };

struct ControlDescription {
  ControlKind kind;
  std::string_view name;
  int left, top, width, height;
  std::u16string_view text;  // caption of a button, initial text of a box
  TFontDescription font;
  int tabOrder;
  std::string_view onClick;  // handler name; empty for none
  bool readOnly = false;
  bool autoSize = true;  // an edit box's height follows its font
};

struct FormDescription {
  std::string_view name;       // e.g. "Form1"
  std::string_view className;  // e.g. "TForm1"
  int left, top, clientWidth, clientHeight;  // pixels at 96 dpi
  std::u16string_view caption;
  TColor color;
  TFontDescription font;
  std::vector<ControlDescription> controls;
};

class TObject {
 public:
  virtual ~TObject() = default;
};

class TControl : public TObject {
 public:
  const std::string& Name() const { return name_; }

 protected:
  explicit TControl(std::string name) : name_(std::move(name)) {}

 private:
  std::string name_;
};

class TEdit : public TControl {
 public:
  // The whole text as bytes.
  virtual std::string Text() const = 0;
  virtual void SetText(std::string_view bytes) = 0;
  virtual void SelectAll() = 0;

 protected:
  using TControl::TControl;
};

class TButton : public TControl {
 protected:
  using TControl::TControl;
};

using TNotifyEvent = std::function<void(TObject& sender)>;

// A form's way of naming its fields and handlers, so that the description can
// reach them by name.
class Publisher {
 public:
  virtual ~Publisher() = default;
  template <class Control>
  void Field(std::string_view name, Control*& field) {
    BindField(name, [&field](TControl* control) {
      field = dynamic_cast<Control*>(control);
      return field != nullptr;
    });
  }
  template <class Form>
  void Method(std::string_view name, Form* form, void (Form::*method)(TObject&)) {
    BindMethod(name, [form, method](TObject& sender) { (form->*method)(sender); });
  }

 protected:
  virtual void BindField(std::string_view name, std::function<bool(TControl*)> assign) = 0;
  virtual void BindMethod(std::string_view name, TNotifyEvent handler) = 0;
};

// The base of what this layer raises, as VCL's Exception: a message. Not
// std::runtime_error, whose copy-on-write message string drags a second
// string library into the static Windows programs (64 KB of the 32-bit one).
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Raised at start-up when a description and its form do not fit together.
class EFormBinding : public Exception {
 public:
  using Exception::Exception;
};

namespace backend {
class NativeForm;
}

class TForm : public TObject {
 public:
  TForm();
  ~TForm() override;
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  // The native window, for the backend's own use (owner of shell dialogs).
  backend::NativeForm& Native() const { return *native_; }

  // Runs the handler bound to `sender`'s click; an exception that escapes it
  // goes to the application's error display.
  void Click(TControl& sender);

 protected:
  virtual const FormDescription& Description() const = 0;
  virtual void Publish(Publisher& publisher) = 0;

 private:
  friend class TApplication;
  // Builds the native window and binds fields and handlers by name.
  void Load();

  std::unique_ptr<backend::NativeForm> native_;
  std::vector<std::pair<const TControl*, TNotifyEvent>> clicks_;
};

class TApplication {
 public:
  void Initialize();
  void SetTitle(std::string_view title);
  const std::string& Title() const { return title_; }

  // Creates a form of class F from its description; the first becomes the
  // main form, and the application owns them all.
  template <class F>
  void CreateForm(F*& reference) {
    auto form = std::make_unique<F>();
    F* created = form.get();
    Adopt(std::move(form));  // a form that fails to load is not kept
    reference = created;
  }

  // Shows the main form and runs the message loop until it is closed.
  int Run();

  // The standard error display: a box with the title, an error icon and OK.
  void ShowException(const std::exception& error);

  TForm* MainForm() const { return forms_.empty() ? nullptr : forms_.front().get(); }

 private:
  void Adopt(std::unique_ptr<TForm> form);

  std::string title_;
  std::vector<std::unique_ptr<TForm>> forms_;
};

extern TApplication* const Application;

// The code page of the system's byte strings.
inline constexpr unsigned SystemCodePage = 0;
// The code page of texts written in UTF-8.
inline constexpr unsigned Utf8CodePage = 65001;

// A modal box centred on the screen: the text, the title as caption, no icon,
// one OK button. The text's bytes are in `codePage`.
void ShowMessage(std::string_view text, unsigned codePage = SystemCodePage);

// As ShowMessage, with an information icon, and `detail` (bytes in the
// system's code page, shown as the edit boxes show text) on a line of its own.
void ShowInformation(std::string_view text, unsigned codePage, std::string_view detail);

class EClipboardException : public Exception {
 public:
  using Exception::Exception;
};

class TClipboard {
 public:
  // Replaces the clipboard's content with `bytes` as text; raises
  // EClipboardException when the clipboard cannot be opened.
  void SetAsText(std::string_view bytes);
};

TClipboard& Clipboard();

// Runs `work` on the user-interface thread once the message loop runs; an
// exception that escapes it goes to the error display.
void Post(std::function<void()> work);

// Brings `form`'s window to the front, restored if it was minimised.
void BringToFront(const TForm& form);

// One window for links: a later start of the program hands its link to the
// window that takes them (a per-user local socket, or WM_COPYDATA on Windows).
// A handed link is data from another process: longer ones are refused.
inline constexpr std::size_t HandedLinkLimit = std::size_t{1} << 20;
// True when a running window took `link`; false when none runs or it refused.
bool HandToRunningWindow(std::string_view link);
// `form` takes the links that later starts hand over; `receive` runs on the
// user-interface thread, one link at a time.
void ReceiveHandedLinks(const TForm& form, std::function<void(const std::string& link)> receive);

// Asks the desktop to open `target` with whatever is registered for it, owned by
// `owner`'s window. No shell is involved; the outcome is not reported.
void ShellOpen(const TForm& owner, std::string_view target);

}  // namespace quenlow::platform
