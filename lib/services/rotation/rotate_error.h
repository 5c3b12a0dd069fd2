#pragma once
// The error a rotation written back into a file ends with (a read, decode
// I/O, encode or write failure, or an image that cannot be written back
// whole). Carried across threads inside the rotation's QFuture.

#include <QException>
#include <QString>

class RotateError : public QException
{
public:
  explicit RotateError(const QString &message) : m_message(message), m_utf8(message.toUtf8()) {}
  void raise() const override { throw *this; }
  RotateError *clone() const override { return new RotateError(*this); }
  const char *what() const noexcept override { return m_utf8.constData(); }
  QString message() const { return m_message; }

private:
  QString m_message;
  QByteArray m_utf8;
};
