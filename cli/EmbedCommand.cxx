#include "Commands.h"

#include "EMwatermark.h"
#include "platform/TextEncoding.h"

#include <iostream>

namespace emcli
{

std::string DescribeResultCode(int code)
{
  switch (code)
  {
  case EMWATERMARK_OK:
    return "success";
  case EMWATERMARK_BAD_WATERMARK:
    return "the watermark is not 32 characters long";
  case EMWATERMARK_BAD_INPUT_PATH:
    return "the input path does not end in OBJ, obj, STL, stl, PLY or ply";
  case EMWATERMARK_TOO_FEW_POINTS:
    return "the model could not be read, or has fewer than 5000 points after cleaning";
  case EMWATERMARK_NO_REFERENCE:
    return "no reference vertex could be selected in the model";
  case EMWATERMARK_NO_GROUPS:
    return "the triangles around a marked vertex could not be grouped";
  case EMWATERMARK_WRITE_FAILED:
    return "the output file could not be written";
  case EMWATERMARK_INTERNAL_ERROR:
    return "out of memory or internal error";
  default:
    return "unknown result code " + std::to_string(code);
  }
}

int FailureExit(int code, int otherwise)
{
  return code == EMWATERMARK_INTERNAL_ERROR ? kExitInternal : otherwise;
}

const char* const kInternalErrorLine = "emwatermark: out of memory or internal error\n";

bool IsWatermarkText(const std::string& text)
{
  if (text.size() != 32)
  {
    return false;
  }
  for (char c : text)
  {
    if (c != '0' && c != '1')
    {
      return false;
    }
  }
  return true;
}

int RunEmbed(const std::vector<std::string>& args)
{
  for (const std::string& arg : args)
  {
    if (arg == "--ids" || arg == "--out-dir")
    {
      return RunEmbedCopies(args);
    }
  }
  if (args.size() != 3)
  {
    std::cerr << "usage: emwatermark embed INPUT WATERMARK OUTPUT\n"
                 "       emwatermark embed MODEL --ids FILE --out-dir DIR [--jobs N]\n";
    return kExitUsage;
  }
  const std::string& input = args[0];
  const std::string& watermark = args[1];
  const std::string& output = args[2];
  if (!IsWatermarkText(watermark))
  {
    std::cerr << "emwatermark: the watermark must be 32 characters, each 0 or 1 (got \""
              << watermark << "\", " << watermark.size() << " characters)\n";
    return kExitUsage;
  }
  if (watermark == std::string(32, '0'))
  {
    // An unmarked regular mesh reads back as the all-zero codeword, so this ID cannot be
    // told from no watermark at all.
    std::cerr << "emwatermark: warning: the all-zero watermark cannot be read back as found "
                 "(extract reports it as damaged); prefer another ID\n";
  }
  const std::u16string wideInput = emw::Utf16FromUtf8(input);
  const std::u16string wideWatermark = emw::Utf16FromUtf8(watermark);
  const std::u16string wideOutput = emw::Utf16FromUtf8(output);
  const int code =
      AddWatermarkToModel32(wideInput.c_str(), wideWatermark.c_str(), wideOutput.c_str());
  if (code != EMWATERMARK_OK)
  {
    std::cerr << "emwatermark: " << input << ": " << DescribeResultCode(code) << " (code " << code
              << ")\n";
    return FailureExit(code, kExitFailed);
  }
  std::cout << "watermarked " << input << " -> " << output << "\n";
  return kExitOk;
}

} // namespace emcli
