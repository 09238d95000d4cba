/*
 * Decoding tries UTF-8 and, on an error, starts over as GB18030; ToBytes writes only UTF-8, so
 * GB18030 input need not come back as the same bytes.
 */
#include "platform/qt/text.h"

#include <QStringDecoder>

namespace quenlow::platform::qt {

namespace {

QString FromGb18030(QByteArrayView bytes) {
  QStringDecoder gb18030("GB18030", QStringDecoder::Flag::Stateless);
  // Not every Qt build has this codec; Latin-1 then still gives one character for each byte.
  if (gb18030.isValid()) return gb18030.decode(bytes);
  return QString::fromLatin1(bytes);
}

}  // namespace

QString FromBytes(std::string_view bytes) {
  const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(view);
  if (!utf8.hasError()) return text;
  return FromGb18030(view);
}

QString FromCodePage(std::string_view bytes, unsigned codePage) {
  // The bytes C4 A3, one Chinese character in 936, are also valid UTF-8, so the trial in FromBytes
  // would misread them.
  if (codePage != 936) return FromBytes(bytes);
  return FromGb18030(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string ToBytes(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

QByteArray UrlBytes(std::string_view address) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  QByteArray url;
  url.reserve(static_cast<qsizetype>(address.size()));
  for (const char c : address) {
    const auto b = static_cast<unsigned char>(c);
    // A percent sign passes unchanged, so existing escapes are not encoded twice; byte E4 becomes
    // %E4.
    if (b <= 0x20 || b >= 0x7f) {
      url += '%';
      url += kHex[b >> 4];
      url += kHex[b & 15];
    } else {
      url += c;
    }
  }
  return url;
}

}  // namespace quenlow::platform::qt
