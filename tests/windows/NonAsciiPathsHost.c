/* A C host of EMwatermark.dll, linked against its import library: embeds into and reads back
 * from models whose paths hold Latin accents, Chinese, Cyrillic and characters beyond the
 * Basic Multilingual Plane, for each format, whatever the ANSI code page can spell.
 *   NonAsciiPathsHost.exe DIR      (DIR holds model.stl, model.ply and model.obj)
 * Every run must write its output under exactly the name given and read the watermark back,
 * alone and in the JSON document. Each case runs twice: in the "C" locale, then, as GUI hosts
 * do, in the user's locale (setlocale(LC_ALL, "")), which must give the same bytes. Then the
 * options export, quiet, puts the three logs into a folder whose name is not ASCII (made by
 * the call) and writes a binary STL. Last, the options export with the fingerprint key file
 * DIR\密钥-clé.key (which the caller puts there): for each format, DIR\指纹-empreinte.EXT with
 * strength 2e-4, which the caller compares with the Linux command's copy of the same model
 * made with the same key; a key file that is not there is refused with -1 and no file. Exits
 * 0 when every case behaves so. */
#include "EMwatermark.h"

#include <locale.h>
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
    {"cyrillic", L"\u043c\u043e\u0434\u0435\u043b\u044c",
     L"\u043c\u043e\u0434\u0435\u043b\u044c-\u0437\u043d\u0430\u043a"},
    {"non-bmp", L"\U0001F600-\U00020000", L"\U0001F600-\U00020000-\U0001D11E"},
    {"mixed", L"\u9a6c-\u00e9t\u00e9", L"\u9a6c-\u00e9t\u00e9-\u0437"},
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

/* The keyed copies: the key file's name and the outputs' are spelled by no single code page. */
static int KeyedRunsWriteTheirCopies(const wchar_t* folder)
{
  wchar_t source[1024], output[1024], key[1024], missing[1024];
  EMwatermarkOptions options;
  int ok = 1;
  JoinPath(key, folder, L"\u5bc6\u94a5-cl\u00e9", L"key");
  JoinPath(missing, folder, L"\u5bc6\u94a5-absent", L"key");
  memset(&options, 0, sizeof options);
  options.size = sizeof options;
  options.quiet = 1;
  options.strength = 2e-4;
  for (size_t f = 0; f < sizeof kFormats / sizeof kFormats[0]; ++f)
  {
    JoinPath(source, folder, L"model", kFormats[f]);
    JoinPath(output, folder, L"\u6307\u7eb9-empreinte", kFormats[f]);
    DeleteFileW(output);
    options.keyPath = key;
    const int embed = AddWatermarkToModelWithOptions32(source, kWatermark, output, &options);
    char read[33] = {0};
    const int extract = embed == 0 ? ExtractWatermarkFromModel32(output, read) : -99;
    options.keyPath = missing;
    JoinPath(output, folder, L"\u6307\u7eb9-refused", kFormats[f]);
    const int refused = AddWatermarkToModelWithOptions32(source, kWatermark, output, &options);
    FILE* left = _wfopen(output, L"rb");
    if (left != NULL)
    {
      fclose(left);
    }
    const int good =
        embed == 0 && extract == 0 && refused == EMWATERMARK_BAD_WATERMARK && left == NULL;
    printf("keyed    %ls: embed %d, extract %d, a missing key %d%s: %s\n", kFormats[f], embed,
           extract, refused, left != NULL ? " and a file" : "", good ? "ok" : "FAILED");
    ok = ok && good;
  }
  return ok;
}

static int SpelledInAnsiCodePage(const wchar_t* text)
{
  BOOL usedDefault = FALSE;
  char buffer[512];
  return WideCharToMultiByte(CP_ACP, 0, text, -1, buffer, sizeof buffer, NULL, &usedDefault) > 0 &&
         !usedDefault;
}

/* The whole file, NUL-terminated, in a buffer to free; NULL when it cannot be read. */
static char* ReadWhole(const wchar_t* path, long* size)
{
  FILE* file = _wfopen(path, L"rb");
  if (file == NULL)
  {
    return NULL;
  }
  fseek(file, 0, SEEK_END);
  *size = ftell(file);
  fseek(file, 0, SEEK_SET);
  char* bytes = malloc((size_t)*size + 1);
  if (bytes != NULL && fread(bytes, 1, (size_t)*size, file) != (size_t)*size)
  {
    free(bytes);
    bytes = NULL;
  }
  fclose(file);
  if (bytes != NULL)
  {
    bytes[*size] = '\0';
  }
  return bytes;
}

static int SameBytes(const wchar_t* a, const wchar_t* b)
{
  long sizeA = 0, sizeB = 0;
  char* bytesA = ReadWhole(a, &sizeA);
  char* bytesB = ReadWhole(b, &sizeB);
  const int same =
      bytesA != NULL && bytesB != NULL && sizeA == sizeB && memcmp(bytesA, bytesB, sizeA) == 0;
  free(bytesA);
  free(bytesB);
  return same;
}

/* The JSON document of the third export (the size query, then a buffer of that size), or NULL;
 * to free. */
static char* Report(const wchar_t* path)
{
  const int needed = ExtractWatermarkReportFromModel32(path, NULL, 0);
  if (needed <= 0)
  {
    return NULL;
  }
  char* document = malloc((size_t)needed);
  if (document != NULL && (ExtractWatermarkReportFromModel32(path, document, needed) != needed ||
                           strlen(document) + 1 != (size_t)needed))
  {
    free(document);
    document = NULL;
  }
  return document;
}

/* The document holds the watermark, a share written with a decimal point and the model's file
 * name in UTF-8 whatever the code page. */
static int ReportNamesModelAndWatermark(const wchar_t* path, const char* document,
                                        const char* watermark)
{
  if (document == NULL)
  {
    return 0;
  }
  char name[1024], member[80];
  const wchar_t* slash = wcsrchr(path, L'\\');
  WideCharToMultiByte(CP_UTF8, 0, slash != NULL ? slash + 1 : path, -1, name, sizeof name, NULL,
                      NULL);
  snprintf(member, sizeof member, "\"watermark\":\"%s\"", watermark);
  return strstr(document, member) != NULL && strstr(document, name) != NULL &&
         strstr(document, "\"confidence\":1.0000") != NULL;
}

/* One embed and read-back; output's bytes and report are compared with the C locale's. */
static int RunCase(const struct Name* name, const wchar_t* format, const wchar_t* input,
                   const wchar_t* output, const wchar_t* outputInC, char** reportInC)
{
  DeleteFileW(output);
  const int embed = AddWatermarkToModel32(input, kWatermark, output);
  FILE* written = _wfopen(output, L"rb");
  if (written != NULL)
  {
    fclose(written);
  }
  char read[33] = {0};
  const int extract = written != NULL ? ExtractWatermarkFromModel32(output, read) : -99;
  char expected[33];
  WideCharToMultiByte(CP_ACP, 0, kWatermark, -1, expected, sizeof expected, NULL, NULL);
  char* document = written != NULL ? Report(output) : NULL;
  const int report = ReportNamesModelAndWatermark(output, document, expected);
  int same = 1;
  if (outputInC == NULL)
  {
    *reportInC = document;
    document = NULL;
  }
  else
  {
    same = SameBytes(output, outputInC) && document != NULL && *reportInC != NULL &&
           strcmp(document, *reportInC) == 0;
  }
  free(document);
  const int ok = embed == 0 && written != NULL && extract == 0 && strcmp(read, expected) == 0 &&
                 report && same;
  printf("%-8s %ls %s: input %s the code page, embed %d, output %s, extract %d, report %s%s: %s\n",
         name->label, format, outputInC == NULL ? "C locale   " : "user locale",
         SpelledInAnsiCodePage(input) ? "spelled in" : "not spelled in", embed,
         written != NULL ? "under its name" : "missing", extract, report ? "names it" : "-",
         outputInC == NULL ? ""
         : same            ? ", same bytes as in C"
                           : ", DIFFERENT from C",
         ok ? "ok" : "FAILED");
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
  setlocale(LC_ALL, "");
  printf("code page %u, user locale %s, decimal point '%s'\n", GetACP(), setlocale(LC_ALL, NULL),
         localeconv()->decimal_point);
  for (size_t n = 0; n < sizeof kNames / sizeof kNames[0]; ++n)
  {
    for (size_t f = 0; f < sizeof kFormats / sizeof kFormats[0]; ++f)
    {
      wchar_t source[1024], input[1024], output[1024], outputInC[1024];
      JoinPath(source, argv[1], L"model", kFormats[f]);
      JoinPath(input, argv[1], kNames[n].input, kFormats[f]);
      JoinPath(output, argv[1], kNames[n].output, kFormats[f]);
      JoinPath(outputInC, argv[1], L"written-in-C", kFormats[f]);
      if (!CopyFileW(source, input, FALSE))
      {
        printf("%-8s %ls: cannot copy the model into place (error %lu)\n", kNames[n].label,
               kFormats[f], GetLastError());
        ++failures;
        continue;
      }
      /* The second run writes under the same name, so that the reports name the same model. */
      char* reportInC = NULL;
      setlocale(LC_ALL, "C");
      failures += !RunCase(&kNames[n], kFormats[f], input, output, NULL, &reportInC);
      MoveFileExW(output, outputInC, MOVEFILE_REPLACE_EXISTING);
      setlocale(LC_ALL, "");
      failures += !RunCase(&kNames[n], kFormats[f], input, output, outputInC, &reportInC);
      free(reportInC);
    }
  }
  failures += !OptionsRunKeepsLogsInTheFolder(argv[1]);
  failures += !KeyedRunsWriteTheirCopies(argv[1]);
  return failures == 0 ? 0 : 1;
}
