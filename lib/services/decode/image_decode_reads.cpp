#include "services/decode/image_decode_reads.h"

WithdrawableReads::WithdrawableReads(QIODevice &file, CancelToken token) : m_file(file), m_token(std::move(token))
{
  // Unbuffered: the file buffers already, and a withdrawal must not be
  // hidden behind bytes read ahead into a second buffer.
  open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  if (!m_file.isSequential())
    QIODevice::seek(m_file.pos());
}

bool WithdrawableReads::seek(qint64 pos)
{
  if (m_token.isWithdrawn() || !m_file.seek(pos))
    return false;
  return QIODevice::seek(pos);
}

bool WithdrawableReads::atEnd() const { return m_token.isWithdrawn() || m_file.atEnd(); }

qint64 WithdrawableReads::readData(char *data, qint64 maxSize)
{
  if (m_token.isWithdrawn()) {
    setErrorString(QStringLiteral("withdrawn"));
    return -1;
  }
  return m_file.read(data, maxSize);
}
