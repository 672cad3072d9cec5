// Edits of the control kit: a number edit, an edit that refuses some
// characters, and a read-only path field that elides long paths.
#pragma once

#include <QLineEdit>
#include <QString>

#include <functional>
#include <vector>

namespace fx::gui {

// An edit that holds a decimal number with at most maxWhole digits before the
// point and maxDecimals after it (0: no point). A negative maxWhole means
// |maxWhole| digits and no sign. The decimal point is always '.'.
//
// Typing: a digit goes in while its part has room; in a full part it replaces
// the digit after the caret, and at the end of a full part it is refused. The
// point is accepted once (typing it again moves the caret behind it); the sign
// ('-' or the locale's negative sign) toggles a '-' in front wherever the
// caret is; every other character is refused. Pasted, dropped, cut and
// programmatically set texts are reduced to a valid number (ValidText).
class CNumericEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit CNumericEdit(int maxWhole = 9, int maxDecimals = 4, QWidget* parent = nullptr);
  ~CNumericEdit() override;

  void SetMaxWhole(int n);  // negative: |n| digits, no sign
  void SetMaxDecimals(int n);
  int MaxWhole() const { return maxWhole_; }
  int MaxDecimals() const { return maxDecimals_; }
  bool AllowNegative() const { return allowNegative_; }

  // The leading number of the text (point as separator), 0 when none.
  double Value() const;

  // `text` reduced to what this edit accepts: a sign anywhere makes the number
  // negative (when allowed), whole digits up to maxWhole, the first point
  // (when decimals are allowed; otherwise the rest from the point on is
  // dropped), then up to maxDecimals digits, where the walk stops; everything
  // else is dropped.
  QString ValidText(const QString& text) const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // ValidText, marking in `kept` (when given) which characters survive.
  QString Reduce(const QString& text, std::vector<bool>* kept) const;
  void TypeDigit(QChar digit);
  void TypePoint();
  void ToggleSign();

  int maxWhole_ = 9;
  int maxDecimals_ = 4;
  bool allowNegative_ = true;
};

// Reconfigures a number edit and writes zero into it ("0", "0.00", ...).
void ClearNumberEdit(CNumericEdit* edit, int maxWhole, int maxDecimals);
// Writes a value clamped to -9.9999..9.9999 with six decimals; `decimals` is
// only the field width, the edit keeps as many decimals as it allows.
void ShowNumber(CNumericEdit* edit, int decimals, double value);
// Writes a whole number.
void ShowInteger(QLineEdit* edit, int value);
// The leading decimal number of a text ("12.5dB" -> 12.5, "abc" -> 0), point
// as separator whatever the locale.
double LeadingNumber(const QString& text);

// An edit that refuses the characters of invalidChars (with a beep) and,
// when maxLength > 0, holds at most maxLength characters: typing into a full
// edit replaces the character after the caret.
class CFilteredEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit CFilteredEdit(int maxLength = 0, const QString& invalidChars = QString(),
                         QWidget* parent = nullptr);
  ~CFilteredEdit() override;

  void SetInvalidChars(const QString& chars);
  QString InvalidChars() const { return invalidChars_; }
  // The first maxLength characters (all with 0) without invalid characters.
  QString ValidText(const QString& text) const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString Reduce(const QString& text, std::vector<bool>* kept) const;
  int maxLength_ = 0;
  QString invalidChars_;
};

// A read-only field that shows a path elided in the middle to its width; the
// tooltip holds the full path.
class CPathEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit CPathEdit(QWidget* parent = nullptr);

  void SetPath(const QString& path);
  QString GetPath() const { return path_; }
  // Takes one local file dropped on the field (any name: the receiver
  // checks what it holds) and hands its path to `onDrop`.
  void AcceptFileDrops(std::function<void(const QString&)> onDrop);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void UpdateShownText();
  QString path_;
  std::function<void(const QString&)> onDrop_;
};

// Puts a chosen path into a target edit: a path edit through SetPath, any
// other edit as its text with the caret before the last character.
void SetTargetPath(QLineEdit* target, const QString& path);
// The path a target edit holds (a path edit's full path).
QString TargetPath(const QLineEdit* target);
// ReplaceExtension on the path a target edit holds.
void ReplaceExtension(QLineEdit* target, const QString& extension);

}  // namespace fx::gui
