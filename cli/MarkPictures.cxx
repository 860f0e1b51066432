#include "MarkPictures.h"

#include "Commands.h"
#include "MarkColouring.h"
#include "PictureTool.h"

#include "platform/FileAccess.h"
#include "platform/TemporaryFiles.h"
#include "platform/TextEncoding.h"

#include <iostream>

namespace emcli
{

bool WriteMarkPictures(const std::string& model, const std::string& png,
                       const std::string& marksPly)
{
  if (!marksPly.empty())
  {
    // The model has been read once already; it reads the same again (from a path in the system
    // code page, as the library takes an input path).
    const MarkedModel marked = ReadMarkedModel(emw::SystemNarrowFromUtf8(model).value_or(model));
    if (marked.status != 0 || !WriteMarksPly(marked.mesh, marked.colouring, marksPly))
    {
      const std::string reason = marked.status != 0                ? std::string()
                                 : emw::IsNonRegularFile(marksPly) ? "it is not a regular file"
                                                                   : emw::WhyUnwritable(marksPly);
      std::cerr << "emwatermark: the marks could not be written to " << marksPly
                << (reason.empty() ? "" : " (" + reason + ")") << "\n";
      return false;
    }
  }
  if (!png.empty())
  {
    const std::string failure = RenderMarksPicture(model, png);
    if (!failure.empty())
    {
      std::cerr << "emwatermark: " << failure << "\n";
      return false;
    }
  }
  return true;
}

} // namespace emcli
