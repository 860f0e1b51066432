/*
 * Serves the two picture outputs of an extraction: a coloured PLY written in this process, and a
 * PNG left to the separate picture tool. WhyNoPicture can be asked beforehand, while
 * WriteMarkPictures does the work, PLY first, and stops at the first failure.
 */
#include "MarkPictures.h"

#include "Commands.h"
#include "MarkColouring.h"
#include "PictureTool.h"

#include "platform/FileAccess.h"
#include "platform/TemporaryFiles.h"

#include <vtksys/SystemTools.hxx>

#include <iostream>

namespace emcli
{

std::string WhyNoPicture(const std::string& png)
{
  // Lower-cased first, so FILE.PNG is accepted as well.
  const std::string extension =
      vtksys::SystemTools::LowerCase(vtksys::SystemTools::GetFilenameLastExtension(png));
  if (extension != ".png")
  {
    return "--png writes a PNG picture: name it FILE.png, not " + png;
  }
  const std::string reason = emw::WhyUnwritable(png);
  return reason.empty() ? std::string()
                        : "the picture cannot be written to " + png + " (" + reason + ")";
}

bool WriteMarkPictures(const std::string& model, const std::string& png,
                       const std::string& marksPly, bool verbose)
{
  if (!marksPly.empty())
  {
    // The model has been read once already; it reads the same again.
    const MarkedModel marked = ReadMarkedModel(model);
    // The status is tested first because a failed read may leave no mesh to write.
    if (marked.status != 0 || !WriteMarksPly(marked.mesh, marked.colouring, marksPly))
    {
      // A failed read gets no reason in brackets; otherwise a device or folder is named as such
      // before the system is asked.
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
    const std::string failure = RenderMarksPicture(model, png, verbose);
    if (!failure.empty())
    {
      std::cerr << "emwatermark: " << failure << "\n";
      return false;
    }
  }
  return true;
}

} // namespace emcli
