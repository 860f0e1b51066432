/* EMwatermark: embeds a 32-bit watermark into STL, PLY and OBJ triangle-mesh files.
 *
 * The C interface that host programs include. Usable from C and C++. */
#ifndef EMWATERMARK_H
#define EMWATERMARK_H

/* The library's version; the build reads it from here, so the soname, the CMake package and the
 * pkg-config file carry the same numbers. */
#define EMWATERMARK_VERSION_MAJOR 0
#define EMWATERMARK_VERSION_MINOR 1
#define EMWATERMARK_VERSION_PATCH 0
#define EMWATERMARK_VERSION_STRING "0.1.0"

/* Strings cross the interface as NUL-terminated UTF-16: wchar_t on Windows, char16_t elsewhere. */
#if defined(_WIN32)
#ifndef __cplusplus
#include <stddef.h> /* wchar_t is a keyword only in C++ */
#endif
typedef wchar_t EMchar16;
#elif defined(__cplusplus)
typedef char16_t EMchar16;
#else
#include <uchar.h>
typedef char16_t EMchar16;
#endif

#if defined(EMWATERMARK_STATIC)
#define EMWATERMARK_API
#elif defined(_WIN32)
#if defined(EMWATERMARK_BUILDING)
#define EMWATERMARK_API __declspec(dllexport)
#else
#define EMWATERMARK_API __declspec(dllimport)
#endif
#else
#define EMWATERMARK_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C"
{
#endif

  /* Result codes of the three functions below. */
  enum
  {
    EMWATERMARK_OK = 0,
    EMWATERMARK_BAD_WATERMARK = -1,  /* watermark is not 32 characters (or is null) */
    EMWATERMARK_BAD_INPUT_PATH = -2, /* input path does not end in OBJ/obj/STL/stl/PLY/ply */
    EMWATERMARK_TOO_FEW_POINTS = -3, /* fewer than 5000 points after cleaning, or unreadable */
    EMWATERMARK_NO_REFERENCE = -4,   /* no reference vertex could be selected */
    EMWATERMARK_NO_GROUPS = -5,      /* no triangle groups around a marked vertex */
    EMWATERMARK_WRITE_FAILED = -6,   /* the output file could not be written */
    EMWATERMARK_INTERNAL_ERROR = -7, /* out of memory or internal error; nothing is written at
                                        the output path and "内存不足或内部错误" goes to the
                                        console error stream */
    EMWATERMARK_NOT_READABLE = -8,   /* the watermark does not read back from the watermarked
                                        model as the given ID (no mark could be made, an ID
                                        with characters other than 0 and 1, or the all-zero ID,
                                        which cannot be told from a mesh's own corner order);
                                        nothing is written at the output path and
                                        "水印无法读回，未写入输出文件" goes to the console error
                                        stream */

    /* Verdicts of ExtractWatermarkFromModel32, whose failures are the negative codes above. */
    EMWATERMARK_FOUND = 0,    /* the model carries a watermark, which was read reliably */
    EMWATERMARK_DAMAGED = 1,  /* the model bears the marks, but the watermark cannot be read */
    EMWATERMARK_NOT_FOUND = 2 /* the model bears no marks of a watermark */
  };

  /* Reads the model at inputPath, writes watermark (32 characters "0"/"1") into it and writes
   * the result to outputPath in the input's format. Returns one of the codes above. */
  EMWATERMARK_API int AddWatermarkToModel32(const EMchar16* inputPath, const EMchar16* watermark,
                                            const EMchar16* outputPath);

  /* Reads the model at inputPath (chosen and cleaned as for AddWatermarkToModel32) and reads
   * back the watermark written into it. watermarkOut must hold 33 bytes: it receives the 32
   * characters "0"/"1" and a NUL when the result is EMWATERMARK_FOUND, and 33 NULs otherwise,
   * so that no guessed watermark is ever handed out. Returns a verdict above, or a negative
   * code: EMWATERMARK_BAD_WATERMARK (-1) for a null watermarkOut, EMWATERMARK_BAD_INPUT_PATH
   * (-2) for a null path or one without a model extension, EMWATERMARK_TOO_FEW_POINTS (-3) for
   * a file that cannot be read or holds no triangle, EMWATERMARK_INTERNAL_ERROR (-7) when memory
   * runs out or anything else fails inside. Writes no file and no log. */
  EMWATERMARK_API int ExtractWatermarkFromModel32(const EMchar16* inputPath, char* watermarkOut);

  /* Reads the model at inputPath as ExtractWatermarkFromModel32 does and puts the whole reading
   * into buffer as one JSON object in UTF-8, NUL-terminated: the document `emwatermark extract
   * --json` prints (model, verdict, reason, watermark, confidence, codeword, codewordRead,
   * correctedGroup, uncertainGroups, groupAgreement, marks, topVertexCount, runnerUpValence).
   * Returns the document's size in bytes, NUL included. When that is at most bufferSize the
   * document is in buffer; otherwise (a smaller buffer, or a null one, or a bufferSize of 0 or
   * less: a size query) nothing is written but, for a buffer of at least one byte, an empty
   * string, and the call can be repeated with a buffer of the size returned. A reading is rarely
   * over 2 KiB beyond the path's length. On failure returns a negative code, as
   * ExtractWatermarkFromModel32 does (EMWATERMARK_BAD_INPUT_PATH, EMWATERMARK_TOO_FEW_POINTS,
   * EMWATERMARK_INTERNAL_ERROR), and leaves an empty string. Writes no file and no log. */
  EMWATERMARK_API int ExtractWatermarkReportFromModel32(const EMchar16* inputPath, char* buffer,
                                                        int bufferSize);

#ifdef __cplusplus
}
#endif

#endif /* EMWATERMARK_H */
