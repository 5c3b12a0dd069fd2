#include "com_apartment.h"

#include <objbase.h>

namespace win32 {

ComApartment::ComApartment() : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}

ComApartment::~ComApartment()
{
  // Every successful initialisation (S_OK or S_FALSE) is balanced.
  if (SUCCEEDED(m_result))
    CoUninitialize();
}

} // namespace win32
