#pragma once
// The classes of background work, most urgent first. Every job states its
// class when it is submitted; there is no default.

#include <array>

enum class JobClass {
  Current,           ///< the picture on screen (its decode or conversion)
  Neighbour,         ///< a picture next to it, decoded ahead
  PreloadConversion, ///< a neighbour converted ahead of time
  Thumbnail,         ///< a picture of the thumbnail strip
  DiskCacheWrite,    ///< an entry written to a cache on disk
};

inline constexpr int kJobClassCount = 5;

/// Lower goes first.
constexpr int rankOf(JobClass jobClass) { return static_cast<int>(jobClass); }

/// A number per class.
template <typename T> using PerClass = std::array<T, kJobClassCount>;
