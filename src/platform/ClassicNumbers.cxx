#include "platform/ClassicNumbers.h"

#include <clocale>
#include <locale.h>

namespace emw
{

#if defined(_WIN32)

// Windows has no uselocale: a thread of its own locale, then "C" on it.
ScopedClassicNumbers::ScopedClassicNumbers()
{
  previousMode_ = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
  const char* current = std::setlocale(LC_ALL, nullptr);
  if (current != nullptr && std::string(current) != "C")
  {
    previousLocale_ = current;
    std::setlocale(LC_ALL, "C");
  }
}

ScopedClassicNumbers::~ScopedClassicNumbers()
{
  if (!previousLocale_.empty())
  {
    std::setlocale(LC_ALL, previousLocale_.c_str());
  }
  if (previousMode_ != -1)
  {
    _configthreadlocale(previousMode_);
  }
}

#else

namespace
{

locale_t ClassicLocale()
{
  static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return classic;
}

} // namespace

ScopedClassicNumbers::ScopedClassicNumbers()
{
  const locale_t classic = ClassicLocale();
  if (classic != static_cast<locale_t>(0))
  {
    previous_ = static_cast<void*>(uselocale(classic));
  }
}

ScopedClassicNumbers::~ScopedClassicNumbers()
{
  if (previous_ != nullptr)
  {
    uselocale(static_cast<locale_t>(previous_));
  }
}

#endif

} // namespace emw
