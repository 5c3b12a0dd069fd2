#pragma once
// A look at a PNG's chunk headers before Qt reads it. A chunk that declares
// more bytes than the file holds (a 57-byte file claiming a 1 GiB text
// chunk) makes Qt 6.4's reader skip it a few bytes at a time for 14
// seconds; such a file is damaged and is refused at once. Only the chunk
// headers are read, seeking over their data.

class QIODevice;

/// True unless a chunk other than the pixel data (IDAT, which a file cut
/// short may end in) declares more bytes than follow it. Leaves the device
/// at its start.
bool pngChunksFitTheFile(QIODevice &file);
