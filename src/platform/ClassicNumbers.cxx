/*
 * Switches the calling thread to the "C" locale and back, with one implementation for Windows and
 * one built on uselocale. The scopes of a thread form a chain through innermost and outer_, so
 * they must be destroyed in reverse order, on the thread that made them. ScopedHostLocale follows
 * that chain to its outermost scope, whose saved locale is the host's.
 */
#include "platform/ClassicNumbers.h"

#include <clocale>
#include <locale.h>

namespace emw
{
namespace
{

thread_local ScopedClassicNumbers* innermost = nullptr;

} // namespace

#if defined(_WIN32)

// Windows has no uselocale: a thread of its own locale, then "C" on it.
ScopedClassicNumbers::ScopedClassicNumbers() : outer_(innermost)
{
  innermost = this;
  previousMode_ = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
  const char* current = std::setlocale(LC_ALL, nullptr);
  if (current != nullptr && std::string(current) != "C")
  {
    // Copied before the next call, since setlocale may overwrite the string it returned.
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
  innermost = outer_;
}

ScopedHostLocale::ScopedHostLocale()
{
  // Only the outermost scope can have changed the locale: the inner ones found "C".
  const ScopedClassicNumbers* outermost = innermost;
  while (outermost != nullptr && outermost->outer_ != nullptr)
  {
    outermost = outermost->outer_;
  }
  if (outermost != nullptr && !outermost->previousLocale_.empty())
  {
    restored_ = std::setlocale(LC_ALL, outermost->previousLocale_.c_str()) != nullptr;
  }
}

ScopedHostLocale::~ScopedHostLocale()
{
  if (restored_)
  {
    std::setlocale(LC_ALL, "C");
  }
}

#else

namespace
{

locale_t ClassicLocale()
{
  // Built once, on first use, and shared by all threads; if newlocale fails it is null, and the
  // scopes then change nothing.
  static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return classic;
}

} // namespace

ScopedClassicNumbers::ScopedClassicNumbers() : outer_(innermost)
{
  innermost = this;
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
  innermost = outer_;
}

ScopedHostLocale::ScopedHostLocale()
{
  // An inner scope usually finds "C" already in place, so its previous_ does not tell the host's
  // locale; the outermost one's does.
  const ScopedClassicNumbers* outermost = innermost;
  while (outermost != nullptr && outermost->outer_ != nullptr)
  {
    outermost = outermost->outer_;
  }
  if (outermost != nullptr && outermost->previous_ != nullptr)
  {
    classic_ = static_cast<void*>(uselocale(static_cast<locale_t>(outermost->previous_)));
    restored_ = true;
  }
}

ScopedHostLocale::~ScopedHostLocale()
{
  if (restored_)
  {
    uselocale(static_cast<locale_t>(classic_));
  }
}

#endif

} // namespace emw
