// `extract --png FILE` and `--marks-ply FILE`: where a model's watermark sits and how well it
// reads, as a picture and as a coloured PLY.
#ifndef EMWATERMARK_CLI_MARKPICTURES_H
#define EMWATERMARK_CLI_MARKPICTURES_H

#include <string>

namespace emcli
{

// Writes the PLY (when marksPly is not empty) and the picture (when png is not empty) of the
// marks of a model whose watermark has just been read. On a failure writes one line to the
// console error stream and returns false; VTK's own messages only with verbose.
bool WriteMarkPictures(const std::string& model, const std::string& png,
                       const std::string& marksPly, bool verbose = false);

// Why the picture cannot be written to png (not a .png name, or the system's reason), in one
// sentence; empty when nothing stands in the way that can be seen before rendering.
std::string WhyNoPicture(const std::string& png);

} // namespace emcli

#endif
