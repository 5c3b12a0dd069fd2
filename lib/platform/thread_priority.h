#pragma once
// Background threads (thumbnail decodes, the disk thumbnail cache, picture
// releases) yield the cores to the interface thread and to the display
// server: on a machine of two cores, a thumbnail decoded beside the frame
// that first shows a photo would otherwise delay that frame reaching the
// screen. They still run whenever a core is free.

/// Lowers the calling thread's scheduling priority for the rest of its life
/// (a pool's thread keeps it for every later job). Cheap to call again.
void lowerCurrentThreadPriority();
