// What a backend provides to the toolkit-neutral part of the platform layer.
// Only platform/ includes this.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/vcl.h"

namespace quenlow::platform::backend {

class NativeForm {
 public:
  virtual ~NativeForm() = default;
  // The control built for the description row `name`, or null.
  virtual TControl* Control(std::string_view name) = 0;
};

// Prepares the toolkit; safe to call when it is already up.
void Initialize();
// The application's name on the task bar.
void SetTitle(std::string_view title);

// Builds the window and its controls from `description`; clicks go to
// form.Click(control).
std::unique_ptr<NativeForm> CreateForm(const FormDescription& description, TForm& form);

// Shows `main` and runs the event loop until it is closed; returns the exit code.
int Run(NativeForm& main);

enum class BoxKind { Message, Information, Error };
// `text` is in `codePage`; `title`, and `detail` (a line of its own when not
// empty), in the system's.
void ShowBox(BoxKind kind, std::string_view text, unsigned codePage, std::string_view title,
             std::string_view detail = {});

// Queues `work` for the event loop.
void Post(std::function<void()> work);
void BringToFront(NativeForm& form);
bool HandOver(std::string_view link);
void ReceiveLinks(NativeForm& form, std::function<void(std::string link)> receive);

void SetClipboardText(std::string_view bytes);
void Open(NativeForm& owner, std::string_view target);

}  // namespace quenlow::platform::backend
