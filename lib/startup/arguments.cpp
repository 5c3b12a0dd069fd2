/*
 * Turns argv into text; a malformed argument keeps its place as an empty entry, which
 * chooseStartupPath skips.
 */
#include "startup/arguments.h"

#include <QStringDecoder>

QStringList argumentsFromArgv(int argc, const char *const *argv)
{
  QStringList arguments;
  for (int i = 1; i < argc; ++i) {
    // Stateless: a sequence cut off at the end counts as an error at once.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(argv[i]));
    arguments.append(decoder.hasError() ? QString() : text);
  }
  return arguments;
}
