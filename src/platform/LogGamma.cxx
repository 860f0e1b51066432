#include "platform/LogGamma.h"

#include <cmath>

#if !defined(__GLIBC__) && !defined(__APPLE__)
#include <mutex>
#endif

namespace emw
{

double LogGamma(double x)
{
#if defined(__GLIBC__) || defined(__APPLE__)
  // The reentrant form that std::lgamma wraps: the same value, the sign kept here.
  int sign = 0;
  return lgamma_r(x, &sign);
#else
  // No reentrant form (the Windows C runtimes): one call at a time.
  static std::mutex calls;
  const std::lock_guard<std::mutex> lock(calls);
  return std::lgamma(x);
#endif
}

} // namespace emw
