#pragma once
// The yes/no question asked before a destructive command, behind an
// interface: the viewer asks, the screen's modal dialog (or a test) answers.

#include <QFuture>
#include <QString>

#include <optional>

/// What the dialog shows, already in the current language.
struct ConfirmRequest
{
  QString title;
  QString content;
  QString cancelLabel;  ///< text button answering false
  QString confirmLabel; ///< filled button answering true
};

class Confirmer
{
public:
  virtual ~Confirmer() = default;
  /// true or false from the two buttons; none when the dialog is dismissed
  /// another way (Escape, a click beside it).
  virtual QFuture<std::optional<bool>> confirm(const ConfirmRequest &request) = 0;
};
