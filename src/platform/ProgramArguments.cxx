#include "platform/ProgramArguments.h"

#include "platform/TextEncoding.h"

#include <cstdio>

#if defined(_WIN32)
// Linked with -municode, so that the C runtime calls wmain.
extern "C" int wmain(int argc, wchar_t** argv)
{
  std::vector<std::string> words;
  for (int i = 0; i < argc; ++i)
  {
    const std::wstring_view wide(argv[i]);
    // A lone surrogate names no file: converted, it would name another one.
    if (emw::HasLoneSurrogate(
            std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size())))
    {
      std::fprintf(stderr, "emwatermark: argument %d holds a lone surrogate, which names no file\n",
                   i);
      return 2;
    }
    words.push_back(emw::Utf8FromUtf16(
        std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size())));
  }
  if (words.empty())
  {
    return Utf8Main("", words);
  }
  const std::string program = words.front();
  words.erase(words.begin());
  return Utf8Main(program, words);
}
#else
// The narrow arguments of a POSIX program are the bytes it was given, UTF-8 as a rule.
int main(int argc, char** argv)
{
  return Utf8Main(argc > 0 ? argv[0] : "",
                  std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
#endif
