// Start-up: the application object, its title, the main form, the message loop.
// With a link, the window converts it at once, or hands it to the window that
// already runs.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/link_handler.h"
#include "app/start_arguments.h"
#include "platform/vcl.h"
#include "ui/unit1.h"

namespace {

using namespace quenlow;
using namespace quenlow::platform;

// As if the link were pasted into the input box and 转换 clicked.
void TakeLink(const std::string& link) {
  BringToFront(*Form1);
  Form1->Edit1->SetText(link);
  Form1->Click(*Form1->Button1);
}

}  // namespace

int main(int argc, char** argv) {
  const StartRequest request =
      ParseStartArguments(std::vector<std::string>(argv + 1, argv + argc), HasRegistrationOptions());
  try {
    Application->Initialize();
    Application->SetTitle("Quenlow");
    switch (request.kind) {
      case StartRequest::Kind::Usage: {
        const std::string_view usage = StartUsage(HasRegistrationOptions());
        std::fputs((std::string(usage) + "\n").c_str(), stderr);
        ShowMessage(usage, Utf8CodePage);
        return 2;
      }
      case StartRequest::Kind::Register: return RegisterLinkHandler();
      case StartRequest::Kind::Unregister: return UnregisterLinkHandler();
      case StartRequest::Kind::Link:
        if (HandToRunningWindow(request.link)) return 0;
        break;
      case StartRequest::Kind::Window: break;
    }
    Application->CreateForm(Form1);
  } catch (const std::exception& error) {
    // A window that cannot be built is a fault of the build, not of the user:
    // say so where a developer looks, and in a box for everyone else.
    std::fputs(("quenlow: " + std::string(error.what()) + "\n").c_str(), stderr);
    Application->ShowException(error);
    return 1;
  }
  ReceiveHandedLinks(*Form1, TakeLink);
  if (request.kind == StartRequest::Kind::Link) Post([link = request.link] { TakeLink(link); });
  return Application->Run();
}
