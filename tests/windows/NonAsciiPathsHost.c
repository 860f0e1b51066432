/* A C host of EMwatermark.dll, linked against its import library: embeds into and reads back
 * from models whose paths hold Latin accents or Chinese characters, for each format.
 *   NonAsciiPathsHost.exe DIR      (DIR holds model.stl, model.ply and model.obj)
 * An input path is narrowed to the ANSI code page: where its name has no spelling in that code
 * page the run cannot find the file (-3), and that is what is expected. Every other run must
 * write its output under exactly the name given and read the watermark back, alone and in the
 * JSON document. Then the options export, quiet, puts the three logs into a folder whose name
 * is not ASCII (made by the call) and writes a binary STL. Exits 0 when every case behaves so. */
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

/* The options export into a log folder named in Chinese and Latin accents, which no code page
 * spells whole: the logs are opened from the UTF-16 name. */
static int OptionsRunKeepsLogsInTheFolder(const wchar_t* folder)
{
  static const wchar_t* const kLogs[] = {L"EMwatermark.txt", L"emNormal.txt", L"empts.txt"};
  wchar_t source[1024], output[1024], logs[1024], log[1100];
  EMwatermarkOptions options;
  JoinPath(source, folder, L"model", L"stl");
  JoinPath(output, folder, L"options-binary", L"stl");
  logs[0] = L'\0';
  wcsncat(logs, folder, 1000);
  wcscat(logs, L"\\\u65e5\u5fd7-journ\u00e9");
  memset(&options, 0, sizeof options);
  options.size = sizeof options;
  options.logFolder = logs;
  options.quiet = 1;
  options.stlBinary = 1;
  const int embed = AddWatermarkToModelWithOptions32(source, kWatermark, output, &options);
  int ok = embed == 0;
  for (size_t i = 0; i < sizeof kLogs / sizeof kLogs[0]; ++i)
  {
    FILE* file;
    swprintf(log, sizeof log / sizeof log[0], L"%ls\\%ls", logs, kLogs[i]);
    file = _wfopen(log, L"rb");
    ok = ok && file != NULL;
    if (file != NULL)
    {
      fclose(file);
    }
  }
  FILE* written = _wfopen(output, L"rb");
  char head[5] = {0};
  ok = ok && written != NULL && fread(head, 1, 5, written) == 5 && memcmp(head, "solid", 5) != 0;
  if (written != NULL)
  {
    fclose(written);
  }
  printf("options: embed %d, logs in the folder and a binary STL: %s\n", embed,
         ok ? "ok" : "FAILED");
  return ok;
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
  failures += !OptionsRunKeepsLogsInTheFolder(argv[1]);
  return failures == 0 ? 0 : 1;
}
