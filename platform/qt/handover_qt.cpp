// One window for links on Qt: the first window listens on a local socket in
// the user's runtime directory, named for the user and the display; a later
// start connects, sends its link and exits.
//
// The exchange: an 8-byte little-endian length, then the link's bytes; the
// window answers one byte, 'Y' taken or 'N' refused.
#include <QCoreApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "platform/backend.h"
#include "platform/qt/desktop.h"

namespace quenlow::platform::backend {
namespace {

constexpr int kHeaderSize = 8;
constexpr int kConnectMs = 1000;
constexpr int kAnswerMs = 5000;
// A peer that connects and sends too little is dropped after this long.
constexpr int kIdleMs = 10000;

QString SocketPath() {
  QString display = qEnvironmentVariable("DISPLAY");
  if (display.isEmpty()) display = qEnvironmentVariable("WAYLAND_DISPLAY");
  for (QChar& c : display) {
    if (!c.isLetterOrNumber()) c = QLatin1Char('_');
  }
  // The runtime directory is the user's own (Qt makes a private one when the
  // desktop gives none); the user id in the name keeps users apart even so.
  const QString directory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  return QDir(directory).filePath(QStringLiteral("quenlow-%1-%2.socket")
                                      .arg(static_cast<qulonglong>(getuid()))
                                      .arg(display));
}

QByteArray Header(std::uint64_t size) {
  QByteArray header(kHeaderSize, '\0');
  for (int i = 0; i < kHeaderSize; ++i) header[i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  return header;
}

std::uint64_t ReadHeader(const QByteArray& bytes) {
  std::uint64_t size = 0;
  for (int i = kHeaderSize - 1; i >= 0; --i) size = (size << 8) | static_cast<unsigned char>(bytes[i]);
  return size;
}

class LinkServer final : public QObject {
 public:
  LinkServer(std::function<void(std::string)> receive, QObject* parent)
      : QObject(parent), receive_(std::move(receive)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(&server_, &QLocalServer::newConnection, this, [this] {
      while (QLocalSocket* peer = server_.nextPendingConnection()) Serve(peer);
    });
  }

  // Listens unless another window already does. A socket left by a run that
  // crashed answers nobody, so it is removed and taken over.
  void Listen() {
    const QString path = SocketPath();
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(kConnectMs)) return;
    QLocalServer::removeServer(path);
    if (!server_.listen(path)) {
      std::fprintf(stderr, "quenlow: cannot take links from later starts: %s\n",
                   qPrintable(server_.errorString()));
    }
  }

  void Close() { server_.close(); }

 private:
  void Serve(QLocalSocket* peer) {
    QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    QTimer::singleShot(kIdleMs, peer, [peer] { peer->abort(); });
    QObject::connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
      QByteArray& received = buffers_[peer];
      received += peer->readAll();
      if (received.size() < kHeaderSize) return;
      const std::uint64_t size = ReadHeader(received);
      if (size > HandedLinkLimit) {
        std::fprintf(stderr, "quenlow: refused a handed link of %llu bytes (at most %zu)\n",
                     static_cast<unsigned long long>(size), HandedLinkLimit);
        Answer(peer, 'N');
        return;
      }
      if (static_cast<std::uint64_t>(received.size() - kHeaderSize) < size) return;
      std::string link(received.constData() + kHeaderSize, static_cast<std::size_t>(size));
      Answer(peer, 'Y');
      receive_(std::move(link));
    });
    QObject::connect(peer, &QObject::destroyed, this, [this, peer] { buffers_.remove(peer); });
  }

  void Answer(QLocalSocket* peer, char answer) {
    buffers_.remove(peer);
    QObject::disconnect(peer, &QLocalSocket::readyRead, this, nullptr);
    peer->write(&answer, 1);
    peer->flush();
    peer->disconnectFromServer();
  }

  QLocalServer server_;
  std::function<void(std::string)> receive_;
  QHash<QLocalSocket*, QByteArray> buffers_;
};

QPointer<LinkServer> theServer;

}  // namespace

bool HandOver(std::string_view link) {
  QLocalSocket socket;
  socket.connectToServer(SocketPath());
  if (!socket.waitForConnected(kConnectMs)) return false;
  socket.write(Header(link.size()));
  socket.write(link.data(), static_cast<qint64>(link.size()));
  while (socket.bytesToWrite() > 0) {
    if (!socket.waitForBytesWritten(kAnswerMs)) return false;
  }
  if (socket.bytesAvailable() < 1 && !socket.waitForReadyRead(kAnswerMs)) return false;
  char answer = 0;
  return socket.read(&answer, 1) == 1 && answer == 'Y';
}

void ReceiveLinks(NativeForm&, std::function<void(std::string)> receive) {
  if (theServer) return;
  theServer = new LinkServer(std::move(receive), QCoreApplication::instance());
  theServer->Listen();
}

}  // namespace quenlow::platform::backend

namespace quenlow::platform::qt {

// The socket goes with the window, so the next start listens anew.
void StopReceivingLinks() {
  if (backend::theServer) backend::theServer->Close();
}

}  // namespace quenlow::platform::qt
