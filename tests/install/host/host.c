/* A host program built against an installed EMwatermark: embeds, reads back and reports.
 *   emw_host MODEL OUTPUT
 * EMW_FOUND_VERSION is the version the build system found (the CMake package's or
 * pkg-config's); the header's macros must agree with it. */
#include <EMwatermark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Thirty-two characters, so the 33-char read-back buffer in main holds them with the terminator. */
static const char kId[] = "10110011100011110000111110000011";

/* ASCII only: the test's paths are. */
static EMchar16* Widen(const char* text)
{
  const size_t length = strlen(text);
  EMchar16* wide = malloc((length + 1) * sizeof *wide);
  size_t i;
  /* The <= copies the terminating zero too, for which length + 1 units were reserved. A failed
     malloc skips the loop and the caller gets NULL; otherwise the caller owns the buffer. */
  for (i = 0; wide != NULL && i <= length; ++i)
  {
    /* Going through unsigned char keeps a byte of 0x80 or above from being sign-extended where
       char is signed. */
    wide[i] = (EMchar16)(unsigned char)text[i];
  }
  return wide;
}

static int Fail(const char* what)
{
  fprintf(stderr, "emw_host: %s\n", what);
  return 1;
}

int main(int argc, char** argv)
{
  char version[32];
  char watermark[33];
  EMchar16 *model, *output, *id;
  char* document;
  int code, size;
  if (argc != 3)
  {
    return Fail("usage: emw_host MODEL OUTPUT");
  }
  /* Rebuilt from the numeric macros, so the two comparisons below tie the numbers, the header's
     string and the build system's version together. */
  snprintf(version, sizeof version, "%d.%d.%d", EMWATERMARK_VERSION_MAJOR,
           EMWATERMARK_VERSION_MINOR, EMWATERMARK_VERSION_PATCH);
  if (strcmp(version, EMWATERMARK_VERSION_STRING) != 0 || strcmp(version, EMW_FOUND_VERSION) != 0)
  {
    fprintf(stderr, "emw_host: header %s (string \"%s\"), build system %s\n", version,
            EMWATERMARK_VERSION_STRING, EMW_FOUND_VERSION);
    return 1;
  }
  model = Widen(argv[1]);
  output = Widen(argv[2]);
  id = Widen(kId);
  if (model == NULL || output == NULL || id == NULL)
  {
    return Fail("out of memory");
  }
  code = AddWatermarkToModel32(model, id, output);
  if (code != EMWATERMARK_OK)
  {
    fprintf(stderr, "emw_host: AddWatermarkToModel32 returned %d\n", code);
    return 1;
  }
  code = ExtractWatermarkFromModel32(output, watermark);
  if (code != EMWATERMARK_FOUND || strcmp(watermark, kId) != 0)
  {
    fprintf(stderr, "emw_host: ExtractWatermarkFromModel32 returned %d, \"%s\"\n", code,
            watermark);
    return 1;
  }
  /* Called without a buffer to learn the size; the second call must return that same size. A size
     of zero or less leaves document NULL, and the || chain then stops before using it. */
  size = ExtractWatermarkReportFromModel32(output, NULL, 0);
  document = size > 0 ? malloc((size_t)size) : NULL;
  if (document == NULL || ExtractWatermarkReportFromModel32(output, document, size) != size ||
      strstr(document, "\"verdict\":\"found\"") == NULL || strstr(document, kId) == NULL)
  {
    fprintf(stderr, "emw_host: ExtractWatermarkReportFromModel32 returned %d\n", size);
    return 1;
  }
  printf("emw_host %s: embedded and read back %s\n", version, watermark);
  free(document);
  free(id);
  free(output);
  free(model);
  return 0;
}
