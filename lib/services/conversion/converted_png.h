#pragma once
// What makes a converted PNG fit for the cache: a converter that ran out of
// disk space may still exit with success, leaving a truncated file; one
// under its cache name would stand for the picture for good. So a result is
// taken only when it is a complete PNG, flushed to the disk before it gets
// its name, and a cached file that is not complete counts as missing.
// Blocking file access: call from a worker thread.

#include <QString>

/// True when the file at path is a regular file holding a whole PNG: the
/// signature, then chunks whose lengths lead exactly to an IEND chunk at
/// the end of the file. The chunks' content is not read.
bool isCompletePng(const QString &path);

/// Moves the complete PNG at `from` to `to` (replacing what is there),
/// readable by the user alone, after flushing it to the disk. False, and
/// `from` removed, when it is not a complete PNG or a step fails.
bool acceptConvertedPng(const QString &from, const QString &to);

/// A cached PNG at path may be shown: true when it is complete; an
/// incomplete one (empty, truncated) is removed so that it is converted
/// again. False when there is nothing at path.
bool keepCachedPng(const QString &path);
