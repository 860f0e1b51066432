// Holding back what the library writes to the console, to be shown only when it is wanted.
#ifndef EMWATERMARK_CLI_CONSOLECAPTURE_H
#define EMWATERMARK_CLI_CONSOLECAPTURE_H

#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>

namespace emcli
{

// While it lives, std::cout and std::cerr write into one buffer (in the order written);
// Console() still reaches the real standard output.
class ConsoleCapture
{
public:
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  std::ostream& Console() { return console_; } // the real standard output
  void Discard() { captured_.str(std::string()); }
  std::string Captured() const { return captured_.str(); }

private:
  std::ostringstream captured_;
  std::streambuf* out_;
  std::streambuf* err_;
  std::ostream console_;
};

} // namespace emcli

#endif
