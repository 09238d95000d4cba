// Start-up: the application object, its title, the main form, the message loop.
#include <cstdio>
#include <exception>

#include "platform/vcl.h"
#include "ui/unit1.h"

int main() {
  using quenlow::platform::Application;
  try {
    Application->Initialize();
    Application->SetTitle("Quenlow");
    Application->CreateForm(quenlow::Form1);
  } catch (const std::exception& error) {
    // A window that cannot be built is a fault of the build, not of the user:
    // say so where a developer looks, and in a box for everyone else.
    std::fprintf(stderr, "quenlow: %s\n", error.what());
    Application->ShowException(error);
    return 1;
  }
  return Application->Run();
}
