// Build step: an icon image (PNG) as raw 32-bit ARGB pixels, the form X takes
// window icons in, so that the window builds its icon without Qt's image
// readers (whose start loads every image-format plugin installed, a tenth of
// the window's start) and without converting a pixel.
// Usage: quenlow_icon_pixels IN.png OUT.argb
#include <QFile>
#include <QImage>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s IN.png OUT.argb\n", argv[0]);
    return 2;
  }
  const QImage image = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_ARGB32);
  QFile out(QString::fromLocal8Bit(argv[2]));
  if (image.isNull() || !out.open(QIODevice::WriteOnly)) {
    std::fprintf(stderr, "%s: cannot convert %s\n", argv[0], argv[1]);
    return 1;
  }
  for (int y = 0; y < image.height(); ++y) {
    out.write(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * 4);
  }
  return out.error() == QFile::NoError ? 0 : 1;
}
