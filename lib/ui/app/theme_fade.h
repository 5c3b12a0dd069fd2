#pragma once

#include <QWidget>

#include <functional>

inline constexpr int kThemeFadeMs = 200;

/// Runs a change of the window's look, then fades from a picture of the old
/// look to a picture of the new one over kThemeFadeMs, the whole window
/// together (an opaque cover: nothing switches on its own beneath). A hidden
/// window changes at once.
void fadeWindowChange(QWidget *window, const std::function<void()> &change);
