#include "ui/unit1.h"

#include "conversion/link_conversion.h"
#include "conversion/open_policy.h"

namespace quenlow {

using namespace platform;

TForm1* Form1 = nullptr;

void TForm1::Button1Click(TObject&) {
  if (auto display = ConvertAndKeep(Edit1->Text())) {
    Edit2->SetText(*display);
  } else {
    // Named as code page 936, so that it reads right whatever the system's is.
    ShowMessage(RejectionMessage, RejectionMessageCodePage);
  }
}

void TForm1::Edit1Click(TObject&) { Edit1->SelectAll(); }

void TForm1::Button2Click(TObject&) { Clipboard().SetAsText(ConvertedAddress); }

void TForm1::Button3Click(TObject&) {
  if (ConvertedAddress.empty()) return;  // nothing converted yet: nothing to open or say
  // Only web and download addresses reach the desktop: a link can be written
  // by anybody, and a local path would start a program.
  if (IsOpenableAddress(ConvertedAddress)) {
    ShellOpen(*this, ConvertedAddress);
  } else {
    ShowInformation(NotOpenedMessage, NotOpenedMessageCodePage,
                    std::string_view(ConvertedAddress).substr(0, NotOpenedShownBytes));
  }
}

const FormDescription& TForm1::Description() const { return Form1Description; }

void TForm1::Publish(Publisher& publisher) {
  publisher.Field("Button1", Button1);
  publisher.Field("Edit1", Edit1);
  publisher.Field("Edit2", Edit2);
  publisher.Field("Button2", Button2);
  publisher.Field("Button3", Button3);
  publisher.Method("Button1Click", this, &TForm1::Button1Click);
  publisher.Method("Edit1Click", this, &TForm1::Edit1Click);
  publisher.Method("Button2Click", this, &TForm1::Button2Click);
  publisher.Method("Button3Click", this, &TForm1::Button3Click);
}

}  // namespace quenlow
