// The stored description of Form1: positions and sizes in pixels at 96 dpi.
#include "ui/unit1.h"

namespace quenlow {

using namespace platform;

namespace {

// By the Windows convention a negative height measures the characters themselves, without the
// internal leading: 11 pixels at 96 dpi is 11 * 72 / 96, about 8 points.
constexpr TFontDescription kFormFont{u"MS Sans Serif", -11, TFontCharset::Default, clWindowText};
constexpr TFontDescription kButtonFont{u"MS Sans Serif", -32, TFontCharset::Default, clWindowText};
// Input and output share face and height, 32 pixels or 24 points, so only the colour tells them
// apart.
constexpr TFontDescription kInputFont{u"MS Serif", -32, TFontCharset::Ansi, clMaroon};
constexpr TFontDescription kOutputFont{u"MS Serif", -32, TFontCharset::Ansi, clGreen};

}  // namespace

// Has external linkage only because the header declares it extern; a namespace-scope const is
// otherwise local to its file. Control and handler names are plain strings that must match those
// TForm1::Publish registers, so rename both together; the compiler can't catch a mismatch. Edit1
// ends at 7 + 673 = 680, leaving 8 of the 688 pixels of client width.
const FormDescription Form1Description{
    .name = "Form1",
    .className = "TForm1",
    .left = 278,
    .top = 160,
    .clientWidth = 688,
    .clientHeight = 231,
    .caption = u"Tavrin",
    .color = clBtnFace,
    .font = kFormFont,
    .controls = {
        {.kind = ControlKind::Button, .name = "Button1", .left = 8, .top = 127, .width = 209,
         .height = 90, .text = u"转换", .font = kButtonFont, .tabOrder = 0,
         .onClick = "Button1Click"},
        {.kind = ControlKind::Edit, .name = "Edit1", .left = 7, .top = 16, .width = 673,
         .height = 43, .text = u"输入", .font = kInputFont, .tabOrder = 1,
         .onClick = "Edit1Click"},
        {.kind = ControlKind::Edit, .name = "Edit2", .left = 8, .top = 65, .width = 673,
         .height = 43, .text = u"输出", .font = kOutputFont, .tabOrder = 2,
         .onClick = "Edit1Click", .readOnly = true, .autoSize = false},
        {.kind = ControlKind::Button, .name = "Button2", .left = 234, .top = 127, .width = 209,
         .height = 89, .text = u"到粘贴板   ", .font = kButtonFont, .tabOrder = 3,
         .onClick = "Button2Click"},
        {.kind = ControlKind::Button, .name = "Button3", .left = 463, .top = 127, .width = 209,
         .height = 90, .text = u"直接打开   ", .font = kButtonFont, .tabOrder = 4,
         .onClick = "Button3Click"},
    },
};

}  // namespace quenlow
