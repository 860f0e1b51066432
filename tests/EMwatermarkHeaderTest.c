/* Hosts include the interface from C as well as C++: this file is compiled as C11 by the native
 * build, and as C and C++ by the Windows cross-check, which also links it against a DLL. */
#include "EMwatermark.h"

#include <string.h>

#if defined(_WIN32)
#define EMW_TEXT(s) L##s
#else
#define EMW_TEXT(s) u##s
#endif

/* A negative array size stops the build if the string type is not 16 bits wide. */
typedef char EMchar16IsTwoBytes[sizeof(EMchar16) == 2 ? 1 : -1];

/* The pointer types a host that loads the library at run time declares. */
typedef int (*AddWatermarkToModel32Function)(const EMchar16*, const EMchar16*, const EMchar16*);
typedef int (*ExtractWatermarkFromModel32Function)(const EMchar16*, char*);

AddWatermarkToModel32Function EmwExportedEntry(void);
int EmwCallEntry(AddWatermarkToModel32Function entry);
int EmwReadBack(ExtractWatermarkFromModel32Function entry);

AddWatermarkToModel32Function EmwExportedEntry(void)
{
  return &AddWatermarkToModel32;
}

int EmwCallEntry(AddWatermarkToModel32Function entry)
{
  static const EMchar16 input[] = EMW_TEXT("model.stl");
  static const EMchar16 watermark[] = EMW_TEXT("01010101010101010101010101010101");
  static const EMchar16 output[] = EMW_TEXT("marked.stl");
  const int code = entry(input, watermark, output);
  return code == EMWATERMARK_OK || code == EMWATERMARK_WRITE_FAILED;
}

int EmwReadBack(ExtractWatermarkFromModel32Function entry)
{
  static const EMchar16 input[] = EMW_TEXT("marked.stl");
  char watermark[33];
  const int code = (entry ? entry : &ExtractWatermarkFromModel32)(input, watermark);
  return code == EMWATERMARK_FOUND || code == EMWATERMARK_DAMAGED ||
         code == EMWATERMARK_NOT_FOUND || code == EMWATERMARK_TOO_FEW_POINTS;
}

typedef int (*ExtractWatermarkReportFromModel32Function)(const EMchar16*, char*, int);
int EmwReport(ExtractWatermarkReportFromModel32Function entry);

int EmwReport(ExtractWatermarkReportFromModel32Function entry)
{
  static const EMchar16 input[] = EMW_TEXT("marked.stl");
  char document[4096];
  const int size =
      (entry ? entry : &ExtractWatermarkReportFromModel32)(input, document, sizeof document);
  return size > 0 || size == EMWATERMARK_TOO_FEW_POINTS;
}

/* The options export, with every field a host sets. */
typedef int (*AddWatermarkToModelWithOptions32Function)(const EMchar16*, const EMchar16*,
                                                        const EMchar16*, const EMwatermarkOptions*);
int EmwCallWithOptions(AddWatermarkToModelWithOptions32Function entry);

static void EmwIgnoreMessage(void* context, const char* utf8Text, int stream, int code)
{
  (void)context;
  (void)utf8Text;
  (void)stream;
  (void)code;
}

int EmwCallWithOptions(AddWatermarkToModelWithOptions32Function entry)
{
  static const EMchar16 input[] = EMW_TEXT("model.stl");
  static const EMchar16 watermark[] = EMW_TEXT("01010101010101010101010101010101");
  static const EMchar16 output[] = EMW_TEXT("marked.stl");
  static const EMchar16 logs[] = EMW_TEXT("logs");
  EMwatermarkOptions options;
  int code;
  /* Zeroed whole, as a host that knows only some of the fields would: {0} is a warning in C++. */
  memset(&options, 0, sizeof options);
  options.size = sizeof options;
  options.logFolder = logs;
  options.quiet = 0;
  options.stlBinary = 1;
  options.message = &EmwIgnoreMessage;
  options.messageContext = NULL;
  options.keyPath = NULL;
  options.strength = 0.0;
  code = (entry ? entry : &AddWatermarkToModelWithOptions32)(input, watermark, output, &options);
  return code == EMWATERMARK_OK || code == EMWATERMARK_TOO_FEW_POINTS;
}
