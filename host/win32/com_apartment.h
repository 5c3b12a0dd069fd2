#pragma once
// COM on the calling thread as a single-threaded apartment, for the
// lifetime of the object (the whole run of the interface thread).
// Plain Win32, no Qt.

#include <windows.h>

namespace win32 {

class ComApartment
{
public:
  ComApartment();
  ~ComApartment();
  ComApartment(const ComApartment &) = delete;
  ComApartment &operator=(const ComApartment &) = delete;

  /// The result of CoInitializeEx: S_OK, S_FALSE (already initialised as an
  /// STA) or an error such as RPC_E_CHANGED_MODE.
  HRESULT result() const { return m_result; }

private:
  HRESULT m_result;
};

} // namespace win32
