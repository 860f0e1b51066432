/*
 * Swaps the stream buffers of std::cout and std::cerr on construction and restores them on
 * destruction.
 */
#include "ConsoleCapture.h"

#include <iostream>

namespace emcli
{

ConsoleCapture::ConsoleCapture()
    : out_(std::cout.rdbuf(captured_.rdbuf())), err_(std::cerr.rdbuf(captured_.rdbuf())),
      console_(out_)
{
}

ConsoleCapture::~ConsoleCapture()
{
  std::cout.rdbuf(out_);
  std::cerr.rdbuf(err_);
}

} // namespace emcli
