// An edit box for texts of any length. QLineEdit lays out its whole text as one
// line, which for a text of megabytes takes seconds and about 40 bytes a
// character. This box lays out at most its first kShown characters and keeps
// the rest behind them, so a huge paste stays quick and small; texts up to
// that length behave exactly as in a QLineEdit.
#pragma once

#include <QLineEdit>
#include <QString>

namespace quenlow::platform::qt {

class LineEdit final : public QLineEdit {
 public:
  // Characters laid out at most: far more than a box shows.
  static constexpr qsizetype kShown = qsizetype{1} << 16;

  explicit LineEdit(QWidget* parent);

  // The whole text, the part behind the shown one included.
  QString wholeText() const { return hidden_.isEmpty() ? text() : text() + hidden_; }
  void setWholeText(const QString& text);
  // Characters kept behind the shown text.
  qsizetype hiddenLength() const { return hidden_.size(); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;

 private:
  // Whether a hidden part is kept and the whole shown text is selected, which
  // then stands for the whole text: what replaces or copies it takes the
  // hidden part too.
  bool WholeSelected() const;
  // Replaces the selection (or inserts at the caret) with `inserted`.
  void Insert(const QString& inserted);
  // Copies the whole text; `cut` empties the box too.
  void CopyWhole(bool cut);
  // Runs a QLineEdit edit; when it replaced a wholly selected text, the
  // hidden part goes with it.
  template <class Edit>
  void UserEdit(Edit edit);

  QString hidden_;
  bool userEditing_ = false, settingWhole_ = false;
};

}  // namespace quenlow::platform::qt
