#pragma once
// Lets go of pictures on a background thread.
//
// A decoded photo lives in its own mapping (see prepareApplication), so the
// thread that drops its last reference unmaps it: about 5 ms for the 48 MB
// of a 12-megapixel photo. On the interface thread that is 5 ms more before
// the next frame, paid on every step. Handed to a background thread, 50 ms
// later, that work is off the frame and not beside it either; a picture
// still shared elsewhere merely loses one reference there.

#include <QImage>
#include <QList>

/// Releases these references on the background thread, 50 ms from now when
/// called on the interface thread. Small pictures (from the heap, cheap to
/// free) are released here at once.
void releaseInBackground(QList<QImage> pictures);

/// Waits until every picture handed over so far is released (tests).
void waitForBackgroundReleases();
