// One window for links on Qt: the first window listens on a local socket in
// the user's runtime directory, named for the user and the display; a later
// start connects, sends its link and exits.
//
// The exchange: an 8-byte little-endian length, then the link's bytes; the
// window answers one byte, 'Y' taken or 'N' refused.
//
// Plain Unix-domain sockets with Qt's socket notifier, not QtNetwork: for one
// local socket that library would load nine more (Kerberos, proxy lookup) at
// every start of the window, and make the package depend on them.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <fcntl.h>
#include <sys/file.h>
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/qt/desktop.h"

namespace quenlow::platform::backend {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kHeaderSize = 8;
using qt::HandOverTime;
// A peer that connects and sends too little is dropped after this long.
constexpr int kIdleMs = 10000;

// The user's runtime folder, where it is the user's own and no one else's
// (0700): the socket and the lock live there. Empty, with why, where there
// is none such: never the current folder, where another user may listen.
std::string PrivateRuntimeFolder(std::string& why) {
  QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
  // Without one from the desktop, Qt makes one of its own in the temporary
  // folder (and gives none when another user made it first).
  if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) {
    folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  }
  if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) {
    why = "no runtime folder of this user's own";
    return {};
  }
  const std::string path = QFile::encodeName(folder).toStdString();
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    why = path + ": " + std::strerror(errno);
    return {};
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 0077) != 0) {
    why = path + " is not a folder of this user's alone (mode 0700)";
    return {};
  }
  return path;
}

std::string SocketPath(const char* program = "quenlow") {
  std::string why;
  const std::string folder = PrivateRuntimeFolder(why);
  if (folder.empty()) {
    std::fprintf(stderr, "%s: links are not handed between windows: %s\n", program, why.c_str());
    return {};
  }
  QString display = qEnvironmentVariable("DISPLAY");
  if (display.isEmpty()) display = qEnvironmentVariable("WAYLAND_DISPLAY");
  for (QChar& c : display) {
    if (!c.isLetterOrNumber()) c = QLatin1Char('_');
  }
  return folder + QStringLiteral("/%1-%2-%3.socket")
                      .arg(QLatin1String(program))
                      .arg(static_cast<qulonglong>(getuid()))
                      .arg(display)
                      .toStdString();
}

// A socket's address for `path`; false when the path is too long for one.
bool Address(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Whether the process at the other end of `fd` is this user's.
bool PeerIsThisUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof(peer) &&
         peer.uid == geteuid();
}

// The milliseconds left until `deadline`, at least 0.
int Left(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// A socket connected to this user's listener at `path` (non-blocking), or
// -1. A listener whose queue is full is tried again until `deadline`.
int Connect(const std::string& path, Clock::time_point deadline) {
  sockaddr_un address;
  if (!Address(path, address)) return -1;
  for (;;) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
      if (PeerIsThisUser(fd)) return fd;
      std::fprintf(stderr, "quenlow: %s is listened on by another user: nothing is handed to it\n", path.c_str());
      close(fd);
      return -1;
    }
    const int error = errno;
    close(fd);
    if ((error != EAGAIN && error != EINTR) || Left(deadline) == 0) return -1;
    QThread::msleep(20);
  }
}

// Waits until `deadline` at most for `events` on `fd`.
bool Wait(int fd, short events, Clock::time_point deadline) {
  pollfd p{fd, events, 0};
  int n;
  do {
    n = poll(&p, 1, Left(deadline));
  } while (n < 0 && errno == EINTR);
  return n == 1 && (p.revents & events) != 0;
}

// Writes all of `bytes` by `deadline`, never raising SIGPIPE.
bool SendAll(int fd, const char* bytes, std::size_t size, Clock::time_point deadline) {
  while (size > 0) {
    if (!Wait(fd, POLLOUT, deadline)) return false;
    const ssize_t n = send(fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string Header(std::uint64_t size) {
  std::string header(kHeaderSize, '\0');
  for (int i = 0; i < kHeaderSize; ++i) header[static_cast<std::size_t>(i)] = static_cast<char>((size >> (8 * i)) & 0xFF);
  return header;
}

std::uint64_t ReadHeader(const std::string& bytes) {
  std::uint64_t size = 0;
  for (int i = kHeaderSize - 1; i >= 0; --i) size = (size << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
  return size;
}

// One later start sending its link.
class Peer final : public QObject {
 public:
  Peer(int fd, std::function<void(std::string)>& receive, QObject* parent)
      : QObject(parent), fd_(fd), receive_(receive), notifier_(fd, QSocketNotifier::Read) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, this, [this] { Read(); });
    QTimer::singleShot(kIdleMs, this, [this] { Drop(); });
  }
  ~Peer() override { close(fd_); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

 private:
  void Read() {
    char chunk[64 * 1024];
    for (;;) {
      const ssize_t n = recv(fd_, chunk, sizeof(chunk), MSG_DONTWAIT);
      if (n == 0) return Drop();  // gone before the whole link came
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) Drop();
        return;
      }
      received_.append(chunk, static_cast<std::size_t>(n));
      if (received_.size() < static_cast<std::size_t>(kHeaderSize)) continue;
      const std::uint64_t size = ReadHeader(received_);
      if (size > HandedLinkLimit) {
        std::fprintf(stderr, "quenlow: refused a handed link of %llu bytes (at most %zu)\n",
                     static_cast<unsigned long long>(size), HandedLinkLimit);
        return Answer('N');
      }
      if (received_.size() - kHeaderSize < size) continue;
      std::string link = received_.substr(kHeaderSize, static_cast<std::size_t>(size));
      Answer('Y');
      receive_(std::move(link));
      return;
    }
  }

  void Answer(char answer) {
    send(fd_, &answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    Drop();
  }

  void Drop() {
    notifier_.setEnabled(false);
    deleteLater();
  }

  const int fd_;
  std::function<void(std::string)>& receive_;
  QSocketNotifier notifier_;
  std::string received_;
};

class LinkServer final : public QObject {
 public:
  LinkServer(std::function<void(std::string)> receive, QObject* parent)
      : QObject(parent), receive_(std::move(receive)) {}
  ~LinkServer() override { Close(); }
  LinkServer(const LinkServer&) = delete;
  LinkServer& operator=(const LinkServer&) = delete;

  // Listens unless another window already does. A socket left by a run that
  // crashed answers nobody, so it is removed and taken over.
  void Listen(const std::string& path) {
    if (path.empty()) return;  // said where the path was sought
    if (const int other = Connect(path, Clock::now() + std::chrono::seconds(1)); other >= 0) {
      close(other);
      return;
    }
    sockaddr_un address;
    if (!Address(path, address)) return Fail("the socket's path is too long");
    unlink(path.c_str());
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) return Fail(std::strerror(errno));
    // Only the user may connect: the socket is made without rights for others.
    const mode_t mask = umask(0077);
    const bool bound = bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    umask(mask);
    if (!bound || listen(fd_, 8) != 0) {
      Fail(std::strerror(errno));
      close(fd_);
      fd_ = -1;
      return;
    }
    path_ = path;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { Accept(); });
  }

  void Close() {
    if (fd_ < 0) return;
    delete notifier_;
    notifier_ = nullptr;
    close(fd_);
    fd_ = -1;
    unlink(path_.c_str());
  }

 private:
  void Accept() {
    for (;;) {
      const int peer = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (peer < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (!PeerIsThisUser(peer)) {  // the folder is the user's alone; checked all the same
        close(peer);
        continue;
      }
      new Peer(peer, receive_, this);
    }
  }

  static void Fail(const char* why) {
    std::fprintf(stderr, "quenlow: cannot take links from later starts: %s\n", why);
  }

  std::function<void(std::string)> receive_;
  std::string path_;
  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
};

QPointer<LinkServer> theServer;

// Hands `link` to the window listening at `path`, by `deadline` at the latest.
bool HandOverTo(const std::string& path, std::string_view link, Clock::time_point deadline) {
  const int fd = Connect(path, deadline);
  if (fd < 0) return false;
  const std::string header = Header(link.size());
  char answer = 0;
  const bool taken = SendAll(fd, header.data(), header.size(), deadline) &&
                     SendAll(fd, link.data(), link.size(), deadline) && Wait(fd, POLLIN, deadline) &&
                     recv(fd, &answer, 1, MSG_DONTWAIT) == 1 && answer == 'Y';
  close(fd);
  return taken;
}

}  // namespace

bool HandOver(std::string_view link) {
  const std::string path = SocketPath();
  return !path.empty() && HandOverTo(path, link, Clock::now() + HandOverTime);
}

void ReceiveLinks(NativeForm&, std::function<void(std::string)> receive) {
  if (theServer) return;
  theServer = new LinkServer(std::move(receive), QCoreApplication::instance());
  theServer->Listen(SocketPath());
}

}  // namespace quenlow::platform::backend

namespace quenlow::platform::qt {

Start HandOrListen(const char* program, const std::vector<std::string>& given,
                   std::function<void(std::string)> receive) {
  using namespace backend;
  const std::string path = SocketPath(program);
  if (path.empty()) return Start::Window;  // a window of its own, said why
  // Without links, an empty one: the running program shows itself.
  const std::vector<std::string> links = given.empty() ? std::vector<std::string>{std::string()} : given;
  // However the running window behaves, this start ends by then.
  const auto deadline = Clock::now() + HandOverTime;
  const auto handAll = [&] {
    for (const std::string& link : links) {
      if (!HandOverTo(path, link, deadline)) return false;
    }
    return true;
  };
  if (handAll()) return Start::Handed;
  // Starts that come at once (a page launching ten links) agree on one to
  // listen: the one holding the lock, for as long as it runs. The others
  // wait for it to listen.
  const std::string lockPath = path.substr(0, path.size() - std::strlen(".socket")) + ".lock";
  const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  while (lock >= 0 && flock(lock, LOCK_EX | LOCK_NB) != 0) {
    if (Left(deadline) == 0) {
      close(lock);
      return Start::Unanswered;  // a window runs and takes nothing: stopped or hung
    }
    QThread::msleep(50);
    if (handAll()) {
      close(lock);
      return Start::Handed;
    }
  }
  theServer = new LinkServer(std::move(receive), QCoreApplication::instance());
  theServer->Listen(path);
  return Start::Window;  // the lock is held until the program ends
}

// The socket goes with the window, so the next start listens anew.
void StopReceivingLinks() {
  if (backend::theServer) backend::theServer->Close();
}

}  // namespace quenlow::platform::qt
