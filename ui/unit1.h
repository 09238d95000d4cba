// The main window: an input box, an output box and three buttons.
#pragma once

#include "platform/vcl.h"

namespace quenlow {

class TForm1 final : public platform::TForm {
 public:
  TForm1() = default;

  platform::TButton* Button1 = nullptr;
  platform::TEdit* Edit1 = nullptr;
  platform::TEdit* Edit2 = nullptr;
  platform::TButton* Button2 = nullptr;
  platform::TButton* Button3 = nullptr;

  void Button1Click(platform::TObject& sender);
  void Edit1Click(platform::TObject& sender);
  void Button2Click(platform::TObject& sender);
  void Button3Click(platform::TObject& sender);

 protected:
  const platform::FormDescription& Description() const override;
  void Publish(platform::Publisher& publisher) override;
};

// The window's stored description.
extern const platform::FormDescription Form1Description;

extern TForm1* Form1;

}  // namespace quenlow
