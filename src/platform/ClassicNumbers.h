// Numbers read and written through the C runtime (strtod, sscanf, printf, and VTK's ASCII
// readers and writers, which use them) follow the calling thread's C locale: in a host that
// set its own ("de_DE.UTF-8", as GUI toolkits do), "0.5" reads as 0 and 0.5 prints as "0,5".
// This puts the "C" locale on the calling thread alone, for the object's lifetime, and leaves
// the host's other threads and its own setting untouched.
#ifndef EMWATERMARK_CLASSICNUMBERS_H
#define EMWATERMARK_CLASSICNUMBERS_H

#include <string>

namespace emw
{

class ScopedClassicNumbers
{
public:
  ScopedClassicNumbers();
  ~ScopedClassicNumbers();
  ScopedClassicNumbers(const ScopedClassicNumbers&) = delete;
  ScopedClassicNumbers& operator=(const ScopedClassicNumbers&) = delete;

private:
  friend class ScopedHostLocale;
  ScopedClassicNumbers* outer_ = nullptr; // the thread's enclosing one, if any
#if defined(_WIN32)
  int previousMode_ = 0;       // _configthreadlocale's setting before
  std::string previousLocale_; // the thread's locale before, empty when it was not changed
#else
  void* previous_ = nullptr; // the thread's locale_t before, null when it was not changed
#endif
};

// Inside a ScopedClassicNumbers, gives the thread back the locale it had before the outermost
// one for this object's lifetime: a host's callback runs in the host's own locale (its text
// conversions and numbers as the host set them). Does nothing outside one.
class ScopedHostLocale
{
public:
  ScopedHostLocale();
  ~ScopedHostLocale();
  ScopedHostLocale(const ScopedHostLocale&) = delete;
  ScopedHostLocale& operator=(const ScopedHostLocale&) = delete;

private:
  bool restored_ = false;
#if !defined(_WIN32)
  void* classic_ = nullptr; // the thread's locale_t while the host's is back
#endif
};

} // namespace emw

#endif
