// The floor for the window's start: a minimal Qt 6 window with the same size
// and the same Chinese texts, no conversion, no platform layer, no icon.
// With the argument `fonts` it shows them in the window's own faces and sizes
// (Windows faces missing here, so fontconfig has to find stand-ins, as for
// the window); without, in Qt's default font.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <cstring>

namespace {

QFont Face(const char* family, QFont::StyleHint hint, int pixels) {
  QFont font;
  font.setFamilies({QString::fromLatin1(family)});
  font.setStyleHint(hint);
  font.setPixelSize(pixels);
  return font;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool fonts = argc > 1 && std::strcmp(argv[1], "fonts") == 0;
  QWidget window;
  window.setWindowTitle("Tavrin");
  window.resize(688, 231);
  const QFont serif = Face("MS Serif", QFont::Serif, 32);
  const QFont sans = Face("MS Sans Serif", QFont::SansSerif, 32);
  const struct {
    const char* text;
    int left, top, width, height;
  } boxes[] = {{"输入", 7, 16, 673, 43}, {"输出", 8, 65, 673, 43}},
    buttons[] = {{"转换", 8, 127, 209, 90}, {"到粘贴板   ", 234, 127, 209, 89}, {"直接打开   ", 463, 127, 209, 90}};
  for (const auto& row : boxes) {
    auto* box = new QLineEdit(&window);
    if (fonts) box->setFont(serif);
    box->setText(QString::fromUtf8(row.text));
    box->setGeometry(row.left, row.top, row.width, row.height);
  }
  for (const auto& row : buttons) {
    auto* button = new QPushButton(&window);
    if (fonts) button->setFont(sans);
    button->setText(QString::fromUtf8(row.text));
    button->setGeometry(row.left, row.top, row.width, row.height);
  }
  window.show();
  return app.exec();
}
