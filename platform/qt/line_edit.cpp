/*
 * Splits a long text between the base QLineEdit, which holds the head, and hidden_, which holds
 * the tail. Pastes by key or menu go to Insert, copies and cuts of a wholly selected text to
 * CopyWhole, and the other events handled here to QLineEdit itself, wrapped in UserEdit. Two flags
 * tell the textChanged handler that a change comes from these methods, so the tail survives it.
 */
#include "platform/qt/line_edit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <limits>
#include <memory>

namespace quenlow::platform::qt {

LineEdit::LineEdit(QWidget* parent) : QLineEdit(parent) {
  // No length limit: a long pasted link must not lose its tail.
  setMaxLength(std::numeric_limits<int>::max());
  // Text set from outside (setText) replaces the whole text.
  QObject::connect(this, &QLineEdit::textChanged, this, [this] {
    if (!userEditing_ && !settingWhole_) hidden_.clear();
  });
}

void LineEdit::setWholeText(const QString& text) {
  // setText emits textChanged before it returns; without the flag the handler would clear the tail
  // just stored.
  settingWhole_ = true;
  if (text.size() <= kShown) {
    hidden_.clear();
    setText(text);
  } else {
    hidden_ = text.mid(kShown);
    setText(text.left(kShown));
  }
  settingWhole_ = false;
}

bool LineEdit::WholeSelected() const {
  return !hidden_.isEmpty() && hasSelectedText() && selectionStart() == 0 &&
         selectionLength() == text().size();
}

void LineEdit::CopyWhole(bool cut) {
  // The copy is taken before setWholeText empties both parts. In a read-only box a cut only
  // copies.
  QApplication::clipboard()->setText(wholeText());
  if (cut && !isReadOnly()) setWholeText({});
}

template <class Edit>
void LineEdit::UserEdit(Edit edit) {
  // Asked before the edit, which may replace the selection.
  const bool whole = WholeSelected();
  const QString before = whole ? text() : QString();
  userEditing_ = true;
  edit();
  userEditing_ = false;
  // A key that only moves the caret leaves the text equal, so the tail stays; typing x over the
  // whole selection leaves just x.
  if (whole && text() != before) hidden_.clear();
}

void LineEdit::Insert(const QString& inserted) {
  // With 65530 characters shown and 10 selected, 16 pasted ones make exactly 65536 and stay here;
  // 17 take the path below.
  if (hidden_.isEmpty() && text().size() - selectedText().size() + inserted.size() <= kShown) {
    userEditing_ = true;
    insert(inserted);  // as QLineEdit pastes: one step its undo knows
    userEditing_ = false;
    return;
  }
  const QString all = wholeText();
  qsizetype start = hasSelectedText() ? selectionStart() : cursorPosition();
  qsizetype end = start + selectedText().size();
  if (WholeSelected()) {
    start = 0;
    end = all.size();
  }
  const qsizetype caret = start + inserted.size();
  setWholeText(all.left(start) + inserted + all.mid(end));
  // setText moved the caret to the end, so it is placed again, but no further than the shown text:
  // 70000 characters pasted into an empty box put it at 65536.
  setCursorPosition(static_cast<int>(std::min(caret, text().size())));
}

void LineEdit::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Paste) && !isReadOnly()) {
    Insert(QApplication::clipboard()->text());
    event->accept();
    return;
  }
  if (WholeSelected() && (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut))) {
    CopyWhole(event->matches(QKeySequence::Cut));  // not only the part shown
    event->accept();
    return;
  }
  UserEdit([&] { QLineEdit::keyPressEvent(event); });
}

void LineEdit::contextMenuEvent(QContextMenuEvent* event) {
  const std::unique_ptr<QMenu> menu(createStandardContextMenu());
  const bool whole = WholeSelected();
  for (QAction* action : menu->actions()) {
    const QString name = action->objectName();
    if (name == QLatin1String("edit-paste")) {
      // QLineEdit's own connection must go first, or one click would paste twice.
      action->disconnect();
      QObject::connect(action, &QAction::triggered, this,
                       [this] { Insert(QApplication::clipboard()->text()); });
    } else if (whole && (name == QLatin1String("edit-copy") || name == QLatin1String("edit-cut"))) {
      const bool cut = name == QLatin1String("edit-cut");
      action->disconnect();
      QObject::connect(action, &QAction::triggered, this, [this, cut] { CopyWhole(cut); });
    }
  }
  UserEdit([&] { menu->exec(event->globalPos()); });
  event->accept();
}

void LineEdit::mouseReleaseEvent(QMouseEvent* event) {
  // The middle button pastes the selection on X11.
  UserEdit([&] { QLineEdit::mouseReleaseEvent(event); });
}

void LineEdit::dropEvent(QDropEvent* event) {
  UserEdit([&] { QLineEdit::dropEvent(event); });
}

void LineEdit::inputMethodEvent(QInputMethodEvent* event) {
  UserEdit([&] { QLineEdit::inputMethodEvent(event); });
}

}  // namespace quenlow::platform::qt
