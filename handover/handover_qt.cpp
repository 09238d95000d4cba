// The hand-over window on Qt: the desktop's handler of thunder:, qqdl: and
// thunderx: links. It shows what each link holds and, only on the user's
// click, sends the addresses to aria2, copies them, saves aria2's input file
// or opens a single web address. One window per user and display: a later
// start hands its links to it.
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QPainter>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "downloader/desktop_query.h"
#include "downloader/handed_links.h"
#include "downloader/local_trust.h"
#include "downloader/own_aria2.h"
#include "downloader/remembered.h"
#include "downloader/settings.h"
#include "handover/captions.h"
#include "handover/row_texts.h"
#include "messages/messages.h"
#include "platform/qt/desktop.h"
#include "platform/qt/text.h"

namespace quenlow::handover {
namespace {

using downloader::HandedRow;
using messages::Text;

QString Say(const char* english) { return QString::fromStdString(messages::Localized(english)); }
QString Say(const Text& text) { return QString::fromStdString(text.localized); }
QString Utf8(const std::string& text) { return QString::fromStdString(text); }
// A tool tip shown as the text it is: Qt takes one that looks like markup
// for markup (aria2's words, an address, are a stranger's).
QString PlainTip(const QString& text) {
  return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

// The progress column: a bar for the part downloaded, kept in the item as a
// number from 0 to 1 (none where aria2 does not know it yet).
constexpr int kProgressColumn = 4;
constexpr int kDoneRole = Qt::UserRole + 1;
class ProgressDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QVariant done = index.data(kDoneRole);
    if (!done.isValid()) return QStyledItemDelegate::paint(painter, option, index);
    QStyleOptionProgressBar bar;
    bar.rect = option.rect.adjusted(2, 3, -2, -3);
    bar.minimum = 0;
    bar.maximum = 1000;
    bar.progress = static_cast<int>(done.toDouble() * 1000);
    bar.text = QStringLiteral("%1%").arg(static_cast<int>(done.toDouble() * 100));
    bar.textVisible = true;
    bar.state = option.state | QStyle::State_Horizontal;
    QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, painter);
  }
};

class HandoverWindow final : public QDialog {
 public:
  HandoverWindow() {
    setWindowTitle(Say(Title));
    setObjectName(QStringLiteral("handover"));
    resize(900, 560);

    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("rows"));
    tree_->setColumnCount(5);
    tree_->setHeaderLabels(
        {Say(ColumnAddress), Say(ColumnChain), Say(ColumnSavedAs), Say(ColumnNotes), Say(ColumnProgress)});
    tree_->setItemDelegateForColumn(kProgressColumn, new ProgressDelegate(tree_));
    tree_->setUniformRowHeights(true);  // thousands of tasks shown at once
    tree_->setRootIsDecorated(true);
    tree_->header()->setStretchLastSection(false);
    tree_->header()->setSectionResizeMode(3, QHeaderView::Stretch);
    tree_->header()->resizeSection(0, 340);
    tree_->header()->resizeSection(1, 120);
    tree_->header()->resizeSection(2, 160);
    tree_->header()->resizeSection(kProgressColumn, 110);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setWordWrap(true);
    status_->setTextFormat(Qt::PlainText);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    sums_ = new QLabel(this);
    sums_->setObjectName(QStringLiteral("sums"));
    sums_->setTextFormat(Qt::PlainText);

    send_ = new QPushButton(Say(SendButton), this);
    copy_ = new QPushButton(Say(CopyButton), this);
    save_ = new QPushButton(Say(SaveButton), this);
    open_ = new QPushButton(Say(OpenButton), this);
    send_->setDefault(true);
    auto* actions = new QHBoxLayout;
    for (QPushButton* button : {send_, copy_, save_, open_}) actions->addWidget(button);
    actions->addStretch();
    // aria2's settings fold away, so that the rows have the room; they open
    // by themselves where nothing answers.
    fold_ = new QToolButton(this);
    fold_->setObjectName(QStringLiteral("settingsButton"));
    fold_->setText(Say(SettingsButton));
    fold_->setCheckable(true);
    fold_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    fold_->setArrowType(Qt::RightArrow);
    fold_->setFocusPolicy(Qt::StrongFocus);
    actions->addWidget(fold_);

    // aria2's settings: the secret is never shown back, only kept.
    std::string settingsSaid;
    settings_ = KeptSettings(settingsSaid);
    rpc_ = new QLineEdit(Utf8(settings_.rpc), this);
    secret_ = new QLineEdit(this);
    secret_->setEchoMode(QLineEdit::Password);
    if (!settings_.secret.empty()) secret_->setPlaceholderText(Say(SecretKept));
    dir_ = new QLineEdit(Utf8(settings_.dir), this);
    dir_->setPlaceholderText(Say(FolderAria2s));
    test_ = new QPushButton(Say(TestButton), this);
    keep_ = new QPushButton(Say(SaveSettingsButton), this);
    settingsResult_ = new QLabel(this);
    settingsResult_->setObjectName(QStringLiteral("settingsResult"));
    settingsResult_->setWordWrap(true);
    settingsResult_->setTextFormat(Qt::PlainText);
    auto* form = new QFormLayout;
    form->addRow(Say(RpcLabel), rpc_);
    form->addRow(Say(SecretLabel), secret_);
    form->addRow(Say(FolderLabel), dir_);
    auto* settingsButtons = new QHBoxLayout;
    settingsButtons->addWidget(test_);
    settingsButtons->addWidget(keep_);
    settingsButtons->addWidget(settingsResult_, 1);
    form->addRow(settingsButtons);
    group_ = new QGroupBox(Say(SettingsGroup), this);
    group_->setLayout(form);
    group_->setVisible(false);
    connect(fold_, &QToolButton::toggled, this, [this](bool open) {
      group_->setVisible(open);
      fold_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tree_, 1);
    layout->addWidget(sums_);
    layout->addWidget(status_);
    layout->addLayout(actions);
    layout->addWidget(group_);

    for (QPushButton* button : {send_, copy_, save_, open_, test_, keep_}) button->setAutoDefault(false);
    send_->setAutoDefault(true);
    QWidget::setTabOrder(send_, copy_);
    QWidget::setTabOrder(copy_, save_);
    QWidget::setTabOrder(save_, open_);
    QWidget::setTabOrder(open_, fold_);
    QWidget::setTabOrder(fold_, rpc_);
    QWidget::setTabOrder(rpc_, secret_);
    QWidget::setTabOrder(secret_, dir_);
    QWidget::setTabOrder(dir_, test_);
    QWidget::setTabOrder(test_, keep_);
    QWidget::setTabOrder(keep_, tree_);

    connect(send_, &QPushButton::clicked, this, [this] { Send(); });
    connect(copy_, &QPushButton::clicked, this, [this] { Copy(); });
    connect(save_, &QPushButton::clicked, this, [this] { Save(); });
    connect(open_, &QPushButton::clicked, this, [this] { Open(); });
    connect(test_, &QPushButton::clicked, this, [this] { Test(); });
    connect(keep_, &QPushButton::clicked, this, [this] { KeepSettings(); });
    // What aria2 took is followed about once a second while any is under
    // way, off the window's thread; not at all when none is.
    // 打开文件夹 on a row that is done: double-click it, or from its menu.
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { OpenFolderOf(item); });
    // A row's menu: 打开文件夹 where it is done, 暂停 or 继续 while it is not.
    connect(tree_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
      QTreeWidgetItem* item = tree_->itemAt(at);
      const auto found = std::find(items_.begin(), items_.end(), item);
      if (found == items_.end()) return;
      const auto i = static_cast<std::size_t>(found - items_.begin());
      QMenu menu(this);
      if (!FolderToOpen(links_, i).empty()) menu.addAction(Say(OpenFolder), this, [this, item] { OpenFolderOf(item); });
      if (!Ed2kToHand(links_, i).empty()) {
        // Handed to the desktop's ed2k program as one argument, with no
        // shell in between (a URL would not hold the '|' in its host).
        menu.addAction(Say(HandToEd2k), this, [this, i] {
          Tell(Utf8(HandRowToEd2k(links_, i)));
          Fill(items_[i], i);
        });
      }
      if (!RetryRows(links_, i).empty()) {
        menu.addAction(Say(RetryDownload), this, [this, i] { Send(RetryRows(links_, i)); });
      }
      const RowAction action = ActionOn(links_, i);
      if (action != RowAction::None) {
        menu.addAction(Say(action == RowAction::Pause ? PauseDownload : ResumeDownload), this,
                       [this, i, action] { Act({links_.rows()[i].gid}, action); });
      }
      for (const RowAction all : {RowAction::Pause, RowAction::Resume}) {
        if (GidsFor(links_, all).empty()) continue;
        menu.addAction(Say(all == RowAction::Pause ? PauseAll : ResumeAll), this,
                       [this, all] { Act(GidsFor(links_, all), all); });
      }
      if (!menu.isEmpty()) menu.exec(tree_->viewport()->mapToGlobal(at));
    });
    follow_ = new QTimer(this);
    follow_->setInterval(1000);
    connect(follow_, &QTimer::timeout, this, [this] { Follow(); });
    Recall();
    Update();
    send_->setFocus();
    if (!settingsSaid.empty()) {
      TellSettings(Utf8(settingsSaid));
      fold_->setChecked(true);
    }
    qApp->installEventFilter(this);
  }

  ~HandoverWindow() override {
    qApp->removeEventFilter(this);
    // However the window was closed (Esc ends a dialog without a close
    // event): each at most the RPC's timeout.
    for (std::thread* thread : {&worker_, &tester_, &follower_, &actor_}) {
      if (thread->joinable()) thread->join();
    }
  }
  HandoverWindow(const HandoverWindow&) = delete;
  HandoverWindow& operator=(const HandoverWindow&) = delete;

  // Adds the rows of `link` (a later start's too). A later start's link asks
  // for the user's attention rather than taking the keyboard: a page can
  // launch links while the user types elsewhere. A start without a link is
  // the user's own, and brings the window to the front.
  void Add(const std::string& link) {
    if (!link.empty()) {
      const std::size_t first = links_.Add(link);
      AskEd2k();
      ShowRows(first);
      Update();
      Log(QStringLiteral("+%1 = %2").arg(links_.rows().size() - first).arg(links_.rows().size()));
    }
    if (!isVisible()) return;
    if (link.empty()) {
      raise();
      activateWindow();
    } else {
      QApplication::alert(this);
    }
  }

 private:
  // Whether the desktop has an ed2k program, asked once the first ed2k
  // address arrives (its rows say so, and their menus hand it over).
  void AskEd2k() {
    if (!links_.ed2kProgram() && links_.AnyEd2k()) links_.SetEd2kProgram(downloader::Ed2kProgramFound());
  }

  void ShowRows(std::size_t first) {
    const std::vector<HandedRow>& rows = links_.rows();
    QList<QTreeWidgetItem*> top;
    QTreeWidgetItem* list = listItem_;
    for (std::size_t i = first; i < rows.size(); ++i) {
      const HandedRow& row = rows[i];
      auto* item = new QTreeWidgetItem;
      items_.push_back(item);
      Fill(item, i);
      if (row.kind == HandedRow::Kind::List) {
        list = item;
        top.push_back(item);
      } else if (row.ofList && list != nullptr) {
        list->addChild(item);
      } else {
        list = nullptr;
        top.push_back(item);
      }
    }
    listItem_ = list;
    tree_->addTopLevelItems(top);
    for (QTreeWidgetItem* item : top) {
      if (item->childCount() > 0) item->setExpanded(true);
    }
  }

  void Fill(QTreeWidgetItem* item, std::size_t i) {
    const HandedRow& row = links_.rows()[i];
    const RowTexts texts = TextsOf(links_, i);
    item->setText(0, Utf8(texts.address));
    if (row.hasAddress()) item->setToolTip(0, PlainTip(platform::qt::FromBytes(row.address)));
    item->setText(1, Utf8(texts.chain));
    item->setText(2, Utf8(texts.savedAs));
    item->setText(3, Utf8(texts.notes));
    QString tip = Utf8(texts.notes).replace(QStringLiteral("; "), QStringLiteral("\n"));
    if (!texts.tip.empty()) tip += QStringLiteral("\n") + Utf8(texts.tip);
    item->setToolTip(3, PlainTip(tip));
    if (texts.tone != RowTexts::Tone::Plain) {
      item->setForeground(3, texts.tone == RowTexts::Tone::Good ? QColor(0x1B, 0x6E, 0x20) : QColor(0xB0, 0x00, 0x20));
    }
    item->setData(kProgressColumn, kDoneRole, texts.done ? QVariant(*texts.done) : QVariant());
  }

  void Update() {
    const bool sendable = links_.AnySendable();
    send_->setEnabled(!sending_ && sendable);
    copy_->setEnabled(links_.AnyAddress());
    save_->setEnabled(links_.AnyAddress());  // saving, as copying, works before and after a send
    open_->setEnabled(links_.SingleWebAddress() != nullptr);
  }

  // Said in the window, and on standard error for whoever started it from a
  // terminal (never the secret: no message holds it).
  void Tell(const QString& text) {
    status_->setText(text);
    Log(text);
  }
  void TellSettings(const QString& text) {
    settingsResult_->setText(text);
    Log(text);
  }
  static void Log(const QString& text) {
    std::fputs(("quenlow-handover: " + text.toStdString() + "\n").c_str(), stderr);
    std::fflush(stderr);
  }

  downloader::Aria2Settings Given() const {
    return SettingsGiven(rpc_->text().toStdString(), secret_->text().toStdString(), dir_->text().toStdString(),
                         settings_);
  }

  // What an earlier window sent and was not done with: its rows again, and
  // aria2 asked of them on (Quenlow's own found, or started again, where it
  // went there). The downloads go on from where they stopped.
  void Recall() {
    std::string error;
    const std::optional<downloader::SentTo> to = remembered_.Recall(links_, error);
    if (!error.empty()) Log(QString::fromStdString(downloader::RememberedFile() + ": " + error));
    if (!to) return;
    AskEd2k();
    ShowRows(0);
    sentTo_ = *to;
    ownAria2_ = to->own;
    sending_ = true;  // until it is known where they are
    worker_ = std::thread([this, to = *to, kept = settings_] {
      std::string said;
      const downloader::Aria2Settings at = downloader::FollowAgain(to, kept, said);
      QMetaObject::invokeMethod(this, [this, at, said] {
        sending_ = false;
        following_ = at;
        if (!said.empty()) Tell(Utf8(said));
        Update();
        follow_->start();
        Follow();
      }, Qt::QueuedConnection);
    });
  }

  // 发送到 aria2: every row aria2 may be sent; 重试: `only` those.
  void Send(std::vector<std::size_t> only = {}) {
    const std::vector<std::size_t> sent = only.empty() ? links_.Sendable() : std::move(only);
    if (sending_) return;
    if (sent.empty()) return Tell(Say(NothingToSend));
    std::vector<downloader::Aria2Download> downloads = links_.ToSend(sent);
    const downloader::Aria2Settings given = Given();
    sending_ = true;
    Update();
    Tell(Say(Sending));
    // Off the window's thread: the window stays usable while aria2 answers.
    if (worker_.joinable()) worker_.join();
    worker_ = std::thread([this, given, sent, downloads = std::move(downloads), ask = !managersDeclined_] {
      downloader::WindowSend result = downloader::SendFromWindow(given, downloads, ask);
      QMetaObject::invokeMethod(
          this, [this, given, sent, result = std::move(result)] {
            if (result.managers) return AskManagers(given, true);
            ownAria2_ = ownAria2_ || result.ownUsed;
            Sent(result.to, sent, result.own, result.ownUsed, result.answer);
          },
          Qt::QueuedConnection);
    });
  }

  // Nothing at the default address, but an aria2 at a download manager's:
  // used only once the user accepts it (its address in the field, then the
  // send or the test again); declined, a send goes to Quenlow's own.
  void AskManagers(const downloader::Aria2Settings& given, bool sending) {
    sending_ = testing_ = false;
    Update();
    const QString question = Say(Text::Format(ManagersAria2, {Text::Verbatim(given.rpc), Text::Verbatim(downloader::ManagersRpc)}));
    Log(question);
    if (QMessageBox::question(this, Say(Title), question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) ==
        QMessageBox::Yes) {
      // The secret kept for the other address is not the manager's to have.
      rpc_->setText(QString::fromLatin1(downloader::ManagersRpc));
      secret_->clear();
    } else {
      managersDeclined_ = true;
      if (!sending) return TellSettings(Say(downloader::Trouble(downloader::RpcState::Unreachable, given.rpc, 0)));
    }
    sending ? Send() : Test();
  }

  void Sent(const downloader::Aria2Settings& to, const std::vector<std::size_t>& sent, const std::string& own,
            bool ownUsed, const downloader::SendAnswer& answer) {
    sending_ = false;
    links_.Answer(sent, answer, to);
    for (const std::size_t i : sent) {
      const HandedRow& row = links_.rows()[i];
      Fill(items_[i], i);
      if (answer.state == downloader::RpcState::Answered) Log(Utf8(row.shown + ": " + row.answer));
    }
    RefillLists();
    const QString summary = Utf8(SendSummary(answer, to));
    Tell(own.empty() ? summary : Utf8(own) + QLatin1Char('\n') + summary);
    Update();
    if (answer.state != downloader::RpcState::Answered) fold_->setChecked(true);  // the settings to mend
    if (answer.state == downloader::RpcState::Answered) {
      following_ = to;
      sentTo_ = {to.rpc, ownUsed};
      Remember(true);
      follow_->start();
      Follow();
    }
  }

  void Remember(bool sent) {
    const std::string error = remembered_.Keep(links_, sentTo_, sent);
    if (!error.empty()) Log(QString::fromStdString(downloader::RememberedFile() + ": " + error));
  }

  // Asks aria2 how the rows it took stand; the answer fills them in place.
  void Follow() {
    if (polling_) return;
    std::vector<std::size_t> asked = links_.Following();
    if (asked.empty()) return follow_->stop();
    std::vector<std::string> gids;
    gids.reserve(asked.size());
    for (const std::size_t i : asked) gids.push_back(links_.rows()[i].gid);
    polling_ = true;
    if (follower_.joinable()) follower_.join();
    follower_ = std::thread([this, to = following_, asked = std::move(asked), gids = std::move(gids)] {
      downloader::StatusAnswer answer = downloader::Aria2Client(to).Follow(gids);
      QMetaObject::invokeMethod(this, [this, asked, answer = std::move(answer)] { Followed(asked, answer); },
                                Qt::QueuedConnection);
    });
  }

  void Followed(const std::vector<std::size_t>& asked, const downloader::StatusAnswer& answer) {
    polling_ = false;
    // Only the rows that changed are filled again: of thousands paused, none.
    const std::vector<std::size_t> changed = links_.Followed(asked, answer);
    for (const std::size_t i : changed) {
      Fill(items_[i], i);
      // How each ended, for whoever started it from a terminal.
      const HandedRow& row = links_.rows()[i];
      if (row.followed && row.status.finished()) Log(Utf8(row.shown + ": " + TextsOf(links_, i).notes));
    }
    if (!changed.empty()) {
      RefillLists();
      Update();  // one that failed may be sent again
      Remember(false);
    }
    const QString sums = Utf8(SumText(links_));
    sums_->setText(sums);
    if (links_.Following().empty()) {
      follow_->stop();
      Log(sums);  // how the downloads ended, for whoever started it from a terminal
    }
  }

  // The folder aria2 saved a finished row's file in, where it may be opened.
  std::string FolderOf(QTreeWidgetItem* item) const {
    const auto found = std::find(items_.begin(), items_.end(), item);
    return found == items_.end() ? std::string() : FolderToOpen(links_, static_cast<std::size_t>(found - items_.begin()));
  }
  // Handed to the desktop's file manager, with no shell in between.
  void OpenFolderOf(QTreeWidgetItem* item) {
    const std::string folder = FolderOf(item);
    if (!folder.empty()) QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
  }

  // Pauses or resumes downloads (a row's, or all), in one call off the
  // window's thread; the next look at aria2 shows it.
  // One out at a time; one asked for meanwhile goes after it, in order,
  // without the window waiting for the first (aria2 may take 5 s).
  void Act(std::vector<std::string> gids, RowAction action) {
    {
      const std::lock_guard<std::mutex> hold(acts_);
      pendingActs_.push_back({following_, std::move(gids), MethodOf(action)});
      if (acting_) return;
      acting_ = true;
    }
    if (actor_.joinable()) actor_.join();  // ended: it cleared acting_ last
    actor_ = std::thread([this] {
      while (true) {
        PendingAct act;
        {
          const std::lock_guard<std::mutex> hold(acts_);
          if (pendingActs_.empty()) {
            acting_ = false;
            return;
          }
          act = std::move(pendingActs_.front());
          pendingActs_.erase(pendingActs_.begin());
        }
        downloader::Aria2Client(act.to).Call(act.method, act.gids);
      }
    });
    follow_->start();
  }

  // A list's row sums its tasks: filled again when they change.
  void RefillLists() {
    for (std::size_t i = 0; i < links_.rows().size(); ++i) {
      if (links_.rows()[i].kind == HandedRow::Kind::List) Fill(items_[i], i);
    }
  }

  void Copy() {
    QString text;
    int count = 0;
    for (const HandedRow& row : links_.rows()) {
      if (!row.hasAddress()) continue;
      text += platform::qt::FromBytes(row.address) + QLatin1Char('\n');
      ++count;
    }
    QGuiApplication::clipboard()->setText(text);
    Tell(Say(Text::Format(Copied, {Text::Verbatim(std::to_string(count))})));
  }

  void Save() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty()) folder = QDir::homePath();
    const QString name = QFileDialog::getSaveFileName(this, Say(SaveButton),
                                                      QDir(folder).filePath(QStringLiteral("aria2-input.txt")));
    if (name.isEmpty()) return;
    QFile file(name);
    const std::string bytes = links_.Aria2File();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
        !file.flush()) {
      return Tell(Say(Text::Format(CannotSave, {Text::Verbatim(name.toStdString()),
                                                Text::Verbatim(file.errorString().toStdString())})));
    }
    Tell(Say(Text::Format(Saved, {Text::Verbatim(name.toStdString())})));
  }

  void Open() {
    const std::string target = AddressToOpen(links_);
    if (target.empty()) return;
    // Handed to the desktop as one argument, with no shell in between.
    const QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(target), QUrl::TolerantMode);
    if (!url.isEmpty()) QDesktopServices::openUrl(url);
  }

  void Test() {
    if (testing_) return;
    const downloader::Aria2Settings given = Given();
    testing_ = true;  // the button stays where the keyboard is; a second press waits
    TellSettings(Say(Testing));
    if (tester_.joinable()) tester_.join();
    tester_ = std::thread([this, given, ask = !managersDeclined_] {
      const downloader::VersionAnswer answer = downloader::Aria2Client(given).Test();
      const bool managers = ask && answer.state == downloader::RpcState::Unreachable &&
                            given.rpc == downloader::DefaultRpc && downloader::ManagersAria2Answers();
      QMetaObject::invokeMethod(this, [this, given, answer, managers] {
        if (managers) return AskManagers(given, false);
        testing_ = false;
        TellSettings(answer.state == downloader::RpcState::Answered ? Say(downloader::Connected(answer.version))
                                                                    : Say(downloader::Trouble(answer.state, given.rpc, answer.status)));
      }, Qt::QueuedConnection);
    });
  }

  void KeepSettings() {
    const downloader::Aria2Settings given = Given();
    const std::string error = downloader::SaveSettings(downloader::SettingsFile(), given);
    if (!error.empty()) {
      TellSettings(Say(Text::Format(CannotSaveSettings, {Text::Verbatim(error)})));
      return;
    }
    settings_ = given;
    secret_->clear();
    secret_->setPlaceholderText(settings_.secret.empty() ? QString() : Say(SecretKept));
    TellSettings(Say(SettingsSaved));
  }

  // Closing (Esc, or the window's close): Quenlow's own aria2 stops with the
  // window, saving its session, unless the user keeps it downloading; the
  // user's own aria2 is never touched.
  void reject() override {
    if (ownAria2_) {
      bool stop = true;
      if (AsksBeforeClosing(links_, ownAria2_) || downloader::OwnAria2Busy(following_)) {
        QMessageBox ask(QMessageBox::Question, Say(Title), Say(StillDownloading), QMessageBox::NoButton, this);
        QPushButton* keep = ask.addButton(Say(KeepDownloading), QMessageBox::AcceptRole);
        QPushButton* stopping = ask.addButton(Say(StopDownloading), QMessageBox::DestructiveRole);
        ask.addButton(QMessageBox::Cancel);  // the window stays
        ask.setDefaultButton(keep);
        ask.exec();
        if (ask.clickedButton() != keep && ask.clickedButton() != stopping) return;
        stop = ask.clickedButton() == stopping;
      }
      if (stop) {
        if (downloader::StopOwnAria2(following_)) Log(Say(OwnStopped));
      }
    }
    QDialog::reject();
  }

  // The send button has the keyboard when the window shows (Enter sends;
  // Tab walks the rest).
  void showEvent(QShowEvent* event) override {
    QDialog::showEvent(event);
    if (!shown_) QTimer::singleShot(0, send_, [this] { send_->setFocus(Qt::OtherFocusReason); });
    shown_ = true;
  }

  // Enter sends, from whichever control has the keyboard; but not rows that
  // have just arrived, which the user may not have seen (a page launching a
  // link as the user presses Enter elsewhere).
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && QApplication::activeWindow() == this) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if ((key == Qt::Key_Return || key == Qt::Key_Enter) && HoldsEnter(links_)) {
        Tell(Say(JustArrived));
        return true;
      }
    }
    return QDialog::eventFilter(watched, event);
  }

  downloader::HandedLinks links_;
  downloader::Aria2Settings settings_;
  std::vector<QTreeWidgetItem*> items_;  // one for each row
  QTreeWidgetItem* listItem_ = nullptr;  // the list the last rows belong to
  QTreeWidget* tree_;
  QLabel* status_;
  QLabel* sums_;
  QTimer* follow_;
  downloader::Aria2Settings following_;  // where the rows were sent
  downloader::SentTo sentTo_;            // the same, as remembered
  downloader::RememberedDownloads remembered_;
  QPushButton *send_, *copy_, *save_, *open_, *test_, *keep_;
  QToolButton* fold_;
  QGroupBox* group_;
  QLineEdit *rpc_, *secret_, *dir_;
  QLabel* settingsResult_;
  bool sending_ = false, testing_ = false, shown_ = false, polling_ = false;
  bool ownAria2_ = false;  // the rows went to Quenlow's own aria2
  bool managersDeclined_ = false;  // the user would not use a download manager's aria2
  std::thread worker_, tester_, follower_, actor_;
  struct PendingAct {
    downloader::Aria2Settings to;
    std::vector<std::string> gids;
    const char* method = nullptr;
  };
  std::mutex acts_;
  std::vector<PendingAct> pendingActs_;  // under acts_
  bool acting_ = false;                  // under acts_: the actor runs
};

}  // namespace
}  // namespace quenlow::handover

int main(int argc, char** argv) {
  using namespace quenlow;
  using messages::Text;
  // What the window starts (xdg-open, xdg-mime, and what those start) is
  // looked for where the user or the system put programs, never in the
  // folder it was started in.
  downloader::KeepAbsoluteSearchPath();
  messages::UseUsersLanguage();
  std::vector<std::string> links(argv + 1, argv + argc);
  for (const std::string& arg : links) {
    if (arg == "--help" || arg == "-h") {
      std::fputs((messages::Localized(handover::Usage) + "\n").c_str(), stdout);
      return 0;
    }
  }
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quenlow-handover"));
  QApplication::setDesktopFileName(QStringLiteral("quenlow-handover"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("quenlow")));
  platform::qt::LoadTranslations(QLocale::system());
  handover::HandoverWindow* window = nullptr;
  switch (platform::qt::HandOrListen("quenlow-handover", links, [&window](std::string link) {
    if (window != nullptr) window->Add(link);
  })) {
    case platform::qt::Start::Handed: return 0;
    case platform::qt::Start::Unanswered:
      std::fputs(("quenlow-handover: " +
                  Text::Format(handover::WindowUnanswered,
                               {Text::Verbatim(std::to_string(platform::qt::HandOverTime.count() / 1000))})
                      .localized +
                  "\n")
                     .c_str(),
                 stderr);
      return 1;
    case platform::qt::Start::Window: break;
  }
  handover::HandoverWindow dialog;
  window = &dialog;
  for (const std::string& link : links) dialog.Add(link);
  dialog.show();
  return application.exec() == 0 ? 0 : 1;
}
