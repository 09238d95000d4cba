// The floor for the window's start: a minimal Qt 6 window with the same size
// and the same Chinese texts, no conversion, no platform layer.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("Tavrin");
  window.resize(688, 231);
  (new QLineEdit(QString::fromUtf8("输入"), &window))->setGeometry(7, 16, 673, 43);
  (new QLineEdit(QString::fromUtf8("输出"), &window))->setGeometry(8, 65, 673, 43);
  (new QPushButton(QString::fromUtf8("转换"), &window))->setGeometry(8, 127, 209, 90);
  (new QPushButton(QString::fromUtf8("到粘贴板   "), &window))->setGeometry(234, 127, 209, 89);
  (new QPushButton(QString::fromUtf8("直接打开   "), &window))->setGeometry(463, 127, 209, 90);
  window.show();
  return app.exec();
}
