/*
 * A failed check writes its message to stderr, adds one to a counter that the whole program
 * shares, and lets the test run on, so one run can show several failures. A test's main ends with
 * checkResult(), which turns that counter into the exit code: 0 when it is still zero, 1
 * otherwise.
 */
#pragma once
// A tiny check harness for the Wine tests: each failed check prints where
// and what, and main returns the number of failures.

#include <cstdio>
#include <string>

// An inline function has one static local for the whole program, so checks in different source
// files add to the same counter. It returns a reference because the macros increment it in place.
inline int &checkFailures()
{
  static int failures = 0;
  return failures;
}

// The do/while (0) makes the macro a single statement, so it can be the unbraced body of a for or
// an if.
#define CHECK(condition)                                                                                     \
  do {                                                                                                       \
    if (!(condition)) {                                                                                      \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                     \
      ++checkFailures();                                                                                     \
    }                                                                                                        \
  } while (0)

// The name is evaluated only on failure; wrapping it in std::string accepts both a literal and a
// std::string.
#define CHECK_CASE(name, condition)                                                                          \
  do {                                                                                                       \
    if (!(condition)) {                                                                                      \
      std::fprintf(stderr, "%s:%d: case '%s' failed: %s\n", __FILE__, __LINE__, std::string(name).c_str(),   \
                   #condition);                                                                              \
      ++checkFailures();                                                                                     \
    }                                                                                                        \
  } while (0)

inline int checkResult()
{
  std::fflush(stdout);
  // The count itself is not returned: where exit codes keep only eight bits, 256 failures would
  // read as 0.
  return checkFailures() == 0 ? 0 : 1;
}
