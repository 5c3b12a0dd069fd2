#pragma once
// The file a decode reads, seen through a device whose reads fail once the
// decode's token is withdrawn. Every reader the decode uses (Qt's PNG, JPEG,
// GIF, BMP and WebP readers, the common PNG road) then meets what it meets
// on a file cut short and ends within one read, a few kilobytes, instead of
// decoding a picture nobody wants any more. The caller checks the token
// again afterwards: a reader that papers over a short file (libjpeg fills
// the missing rows with grey) must not make a withdrawn decode look whole.
//
// Concurrency policy: used by the one thread that decodes; the token may be
// withdrawn from any thread.

#include "services/scheduler/cancel_token.h"

#include <QIODevice>

class WithdrawableReads : public QIODevice
{
public:
  /// Reads file (open, owned by the caller) until token is withdrawn. Opens
  /// itself read-only, at the file's position.
  WithdrawableReads(QIODevice &file, CancelToken token);

  bool isSequential() const override { return m_file.isSequential(); }
  qint64 size() const override { return m_file.size(); }
  bool seek(qint64 pos) override;
  bool atEnd() const override;
  bool withdrawn() const { return m_token.isWithdrawn(); }

protected:
  qint64 readData(char *data, qint64 maxSize) override;
  qint64 writeData(const char *, qint64) override { return -1; }

private:
  QIODevice &m_file;
  const CancelToken m_token;
};
