#pragma once
// How the converter's start-up reports a failure to its waiters: a future
// that ends with this exception, caught where a conversion is asked for.

#include "services/conversion/conversion_failure.h"

#include <QPromise>

#include <memory>
#include <stdexcept>

class ConverterSetupError : public std::runtime_error
{
public:
  ConverterSetupError(const char *what, ConversionFailure failure)
      : std::runtime_error(what), m_failure(failure)
  {
  }
  ConversionFailure failure() const { return m_failure; }

private:
  ConversionFailure m_failure;
};

/// Ends the promise with a ConverterSetupError.
inline void failSetup(const std::shared_ptr<QPromise<void>> &promise, const char *what,
                      ConversionFailure failure)
{
  promise->setException(std::make_exception_ptr(ConverterSetupError(what, failure)));
  promise->finish();
}
