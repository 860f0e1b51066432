/* A host of the C export for the limits matrix (scripts/limits-matrix.sh): embeds argv[2]
 * into argv[1], writing argv[3], and prints "code=N". Paths are ASCII. SIGXFSZ keeps its
 * default action, as in a host that sets none. */
#include "EMwatermark.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static EMchar16* Widen(const char* text)
{
  const size_t length = strlen(text);
  EMchar16* wide = (EMchar16*)malloc((length + 1) * sizeof(EMchar16));
  if (wide == NULL)
  {
    return NULL;
  }
  for (size_t i = 0; i <= length; ++i)
  {
    wide[i] = (EMchar16)(unsigned char)text[i];
  }
  return wide;
}

int main(int argc, char** argv)
{
  if (argc != 4)
  {
    fputs("usage: emw_export_embed INPUT WATERMARK OUTPUT\n", stderr);
    return 2;
  }
  signal(SIGXFSZ, SIG_DFL);
  EMchar16* input = Widen(argv[1]);
  EMchar16* mark = Widen(argv[2]);
  EMchar16* output = Widen(argv[3]);
  if (input == NULL || mark == NULL || output == NULL)
  {
    fputs("emw_export_embed: out of memory\n", stderr);
    return 2;
  }
  const int code = AddWatermarkToModel32(input, mark, output);
  printf("code=%d\n", code);
  free(input);
  free(mark);
  free(output);
  return 0;
}
