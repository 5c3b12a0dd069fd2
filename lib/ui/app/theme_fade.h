#pragma once

#include <QWidget>

#include <functional>

inline constexpr int kThemeFadeMs = 200;

/// Runs a change of the window's look, then fades from the old picture of the
/// window to the new one over kThemeFadeMs. A hidden window changes at once.
void fadeWindowChange(QWidget *window, const std::function<void()> &change);
