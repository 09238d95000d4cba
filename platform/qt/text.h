// Byte strings to Qt text and back: valid UTF-8 is UTF-8, anything else is
// GB18030 (a superset of code page 936).
#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

namespace quenlow::platform::qt {

QString FromBytes(std::string_view bytes);
// Bytes known to be in a Windows code page; only 936 is told apart, the rest
// follow FromBytes.
QString FromCodePage(std::string_view bytes, unsigned codePage);
std::string ToBytes(const QString& text);

// The URL for an address: its bytes kept exactly, with those that a URL cannot
// carry as they are (non-ASCII, controls, blanks) percent-encoded.
QByteArray UrlBytes(std::string_view address);

}  // namespace quenlow::platform::qt
