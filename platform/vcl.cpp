/*
 * Ties forms to their stored descriptions and passes windows, boxes, clipboard and links on to the
 * backend. Adopt has a form Load itself: the native window is made, the form publishes its fields
 * and handlers into a Binder, and each described control is matched by name. Later clicks come
 * back through TForm::Click, which looks up the bindings Load stored. Exceptions from click
 * handlers and posted work end in ShowException.
 */
#include "platform/vcl.h"

#include <algorithm>
#include <map>

#include "platform/backend.h"

namespace quenlow::platform {
namespace {

TApplication theApplication;

// Collects what a form publishes, then matches it against the description.
class Binder final : public Publisher {
 public:
  // std::less<> lets the description's string_view names be looked up without building a
  // std::string.
  std::map<std::string, std::function<bool(TControl*)>, std::less<>> fields;
  std::map<std::string, TNotifyEvent, std::less<>> methods;

 protected:
  void BindField(std::string_view name, std::function<bool(TControl*)> assign) override {
    // A name published twice keeps its first binding.
    fields.emplace(name, std::move(assign));
  }
  void BindMethod(std::string_view name, TNotifyEvent handler) override {
    methods.emplace(name, std::move(handler));
  }
};

}  // namespace

TApplication* const Application = &theApplication;

TForm::TForm() = default;
// Defined here because the header only declares NativeForm, and unique_ptr needs the complete type
// to delete it.
TForm::~TForm() = default;

void TForm::Load() {
  const FormDescription& description = Description();
  native_ = backend::CreateForm(description, *this);
  Binder binder;
  Publish(binder);
  const std::string where = std::string(description.className) + " (" +
                            std::string(description.name) + "): ";
  for (const ControlDescription& row : description.controls) {
    TControl* control = native_->Control(row.name);
    const auto field = binder.fields.find(row.name);
    if (field == binder.fields.end()) {
      throw EFormBinding(where + "no field named " + std::string(row.name));
    }
    // The assignment is a dynamic_cast to the field's own type: a TButton field described as an
    // edit box gets null and fails here.
    if (control == nullptr || !field->second(control)) {
      throw EFormBinding(where + "field " + std::string(row.name) + " has another class");
    }
    // Matched fields are taken out, so those left after the loop have no control in the
    // description. A second row of the same name also fails, as its field is gone.
    binder.fields.erase(field);
    if (row.onClick.empty()) continue;
    const auto method = binder.methods.find(row.onClick);
    if (method == binder.methods.end()) {
      throw EFormBinding(where + "no method named " + std::string(row.onClick));
    }
    // The handler is copied, so several controls may name the same one.
    clicks_.emplace_back(control, method->second);
  }
  if (!binder.fields.empty()) {
    throw EFormBinding(where + "field " + binder.fields.begin()->first +
                       " is not in the form's description");
  }
}

void TForm::Click(TControl& sender) {
  const auto bound = std::find_if(clicks_.begin(), clicks_.end(),
                                  [&](const auto& click) { return click.first == &sender; });
  // A control without a handler is not in the list, and its click does nothing.
  if (bound == clicks_.end()) return;
  try {
    bound->second(sender);
  } catch (const std::exception& error) {
    Application->ShowException(error);
  } catch (...) {
    Application->ShowException(Exception("Unknown error"));
  }
}

void TApplication::Initialize() { backend::Initialize(); }

void TApplication::SetTitle(std::string_view title) {
  title_ = title;
  backend::SetTitle(title_);
}

void TApplication::Adopt(std::unique_ptr<TForm> form) {
  // Loading comes first: if it throws, forms_ is unchanged and the form is destroyed. Until it
  // returns, MainForm() does not give this form.
  form->Load();
  forms_.push_back(std::move(form));
}

int TApplication::Run() {
  if (forms_.empty()) return 0;
  const int code = backend::Run(forms_.front()->Native());
  // The forms go while the toolkit is still up, as they came.
  forms_.clear();
  return code;
}

void TApplication::ShowException(const std::exception& error) {
  backend::ShowBox(backend::BoxKind::Error, error.what(), SystemCodePage, title_);
}

void ShowMessage(std::string_view text, unsigned codePage) {
  backend::ShowBox(backend::BoxKind::Message, text, codePage, Application->Title());
}

void ShowInformation(std::string_view text, unsigned codePage, std::string_view detail) {
  backend::ShowBox(backend::BoxKind::Information, text, codePage, Application->Title(), detail);
}

void TClipboard::SetAsText(std::string_view bytes) { backend::SetClipboardText(bytes); }

TClipboard& Clipboard() {
  static TClipboard clipboard;
  return clipboard;
}

void Post(std::function<void()> work) {
  // The work runs after Post has returned, so whatever it refers to must still exist then.
  backend::Post([work = std::move(work)] {
    try {
      work();
    } catch (const std::exception& error) {
      Application->ShowException(error);
    } catch (...) {
      Application->ShowException(Exception("Unknown error"));
    }
  });
}

void BringToFront(const TForm& form) { backend::BringToFront(form.Native()); }

bool HandToRunningWindow(std::string_view link) {
  // Too long to hand over: the new start shows it in a window of its own.
  if (link.size() > HandedLinkLimit) return false;
  return backend::HandOver(link);
}

void ReceiveHandedLinks(const TForm& form, std::function<void(const std::string& link)> receive) {
  backend::ReceiveLinks(form.Native(), [receive = std::move(receive)](std::string link) {
    // Posting lets the backend finish with the sender before `receive` runs, and Post's handlers
    // catch what it throws. Each posted call carries its own copy of `receive` and owns its link.
    Post([receive, link = std::move(link)] { receive(link); });
  });
}

void ShellOpen(const TForm& owner, std::string_view target) {
  backend::Open(owner.Native(), target);
}

}  // namespace quenlow::platform
