/* A C host of EMwatermark.dll, linked against its import library: embeds into and reads back
 * from models whose paths hold Latin accents or Chinese characters, for each format.
 *   NonAsciiPathsHost.exe DIR      (DIR holds model.stl, model.ply and model.obj)
 * An input path is narrowed to the ANSI code page: where its name has no spelling in that code
 * page the run cannot find the file (-3), and that is what is expected. Every other run must
 * write its output under exactly the name given and read the watermark back, alone and in the
 * JSON document. Exits 0 when every case behaves so. */
#include "EMwatermark.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

static const wchar_t* const kWatermark = L"10110011100011110000111110000011";

struct Name
{
  const char* label;
  const wchar_t* input;
  const wchar_t* output;
};

static const struct Name kNames[] = {
    {"latin", L"caf\u00e9-mod\u00e8le", L"caf\u00e9-mod\u00e8le-marqu\u00e9"},
    {"chinese", L"\u6a21\u578b", L"\u6a21\u578b-\u6c34\u5370"},
};
static const wchar_t* const kFormats[] = {L"stl", L"ply", L"obj"};

/* folder\stem.extension, in a buffer of 1024 characters */
static void JoinPath(wchar_t* path, const wchar_t* folder, const wchar_t* stem,
                     const wchar_t* extension)
{
  path[0] = L'\0';
  wcsncat(path, folder, 1000);
  wcscat(path, L"\\");
  wcsncat(path, stem, 1023 - wcslen(path) - 4);
  wcscat(path, L".");
  wcscat(path, extension);
}

static int SpelledInAnsiCodePage(const wchar_t* text)
{
  BOOL usedDefault = FALSE;
  char buffer[512];
  return WideCharToMultiByte(CP_ACP, 0, text, -1, buffer, sizeof buffer, NULL, &usedDefault) > 0 &&
         !usedDefault;
}

/* The JSON document of the third export: the size query, then a buffer of that size, holding
 * the watermark and the model's file name in UTF-8 whatever the code page. */
static int ReportNamesModelAndWatermark(const wchar_t* path, const char* watermark)
{
  const int needed = ExtractWatermarkReportFromModel32(path, NULL, 0);
  if (needed <= 0)
  {
    return 0;
  }
  char* document = malloc((size_t)needed);
  if (document == NULL)
  {
    return 0;
  }
  const int filled = ExtractWatermarkReportFromModel32(path, document, needed);
  char name[1024], member[80];
  const wchar_t* slash = wcsrchr(path, L'\\');
  WideCharToMultiByte(CP_UTF8, 0, slash != NULL ? slash + 1 : path, -1, name, sizeof name, NULL,
                      NULL);
  snprintf(member, sizeof member, "\"watermark\":\"%s\"", watermark);
  const int ok = filled == needed && strlen(document) + 1 == (size_t)needed &&
                 strstr(document, member) != NULL && strstr(document, name) != NULL;
  free(document);
  return ok;
}

int wmain(int argc, wchar_t** argv)
{
  if (argc != 2)
  {
    fprintf(stderr, "usage: NonAsciiPathsHost DIR\n");
    return 2;
  }
  int failures = 0;
  printf("code page %u\n", GetACP());
  for (size_t n = 0; n < sizeof kNames / sizeof kNames[0]; ++n)
  {
    for (size_t f = 0; f < sizeof kFormats / sizeof kFormats[0]; ++f)
    {
      wchar_t source[1024], input[1024], output[1024];
      JoinPath(source, argv[1], L"model", kFormats[f]);
      JoinPath(input, argv[1], kNames[n].input, kFormats[f]);
      JoinPath(output, argv[1], kNames[n].output, kFormats[f]);
      DeleteFileW(output);
      if (!CopyFileW(source, input, FALSE))
      {
        printf("%-7s %ls: cannot copy the model into place (error %lu)\n", kNames[n].label,
               kFormats[f], GetLastError());
        ++failures;
        continue;
      }
      const int spelled = SpelledInAnsiCodePage(input);
      const int embed = AddWatermarkToModel32(input, kWatermark, output);
      FILE* written = _wfopen(output, L"rb");
      if (written != NULL)
      {
        fclose(written);
      }
      char read[33];
      const int extract = written != NULL ? ExtractWatermarkFromModel32(output, read) : -99;
      char expected[33];
      WideCharToMultiByte(CP_ACP, 0, kWatermark, -1, expected, sizeof expected, NULL, NULL);
      const int report = written != NULL ? ReportNamesModelAndWatermark(output, expected) : 0;
      const int ok = spelled ? embed == 0 && written != NULL && extract == 0 &&
                                   strcmp(read, expected) == 0 && report
                             : embed == EMWATERMARK_TOO_FEW_POINTS && written == NULL;
      printf("%-7s %ls: input %s the code page, embed %d, output %s, extract %d, report %s: %s\n",
             kNames[n].label, kFormats[f], spelled ? "spelled in" : "not spelled in", embed,
             written != NULL ? "under its name" : "missing", extract, report ? "names it" : "-",
             ok ? "ok" : "FAILED");
      failures += !ok;
    }
  }
  return failures == 0 ? 0 : 1;
}
