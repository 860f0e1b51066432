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

#include <stddef.h> /* size_t; and wchar_t, which is a keyword only in C++ */

/* Strings cross the interface as NUL-terminated UTF-16: wchar_t on Windows, char16_t elsewhere. */
#if defined(_WIN32)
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

  /* Result codes of the functions below. */
  enum
  {
    EMWATERMARK_OK = 0,
    EMWATERMARK_BAD_WATERMARK = -1,  /* watermark is not 32 characters (or is null); for
                                        AddWatermarkToModelWithOptions32 also a bad argument
                                        among the options (their size, the fingerprint's key
                                        file or strength) */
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

  /* How AddWatermarkToModelWithOptions32 treats its output. Zero every field first (= {0} or
   * memset), then set size and what you need. The struct may grow at its end: a later library
   * reads only the fields a caller's size covers and keeps its defaults for the others. */
  typedef struct EMwatermarkOptions
  {
    size_t size; /* sizeof(EMwatermarkOptions) as the caller compiled it */
    /* Folder of the three logs (EMwatermark.txt, emNormal.txt, empts.txt), made when missing;
     * an empty string: the current directory; NULL: no logs at all. empts.txt tells where the
     * marks are: keep it away from the copies. */
    const EMchar16* logFolder;
    /* nonzero: nothing on standard output or error, and no message calls. With quiet or
     * message, VTK's own messages (a reader's error and pipeline dump) are held back too:
     * VTK has one switch for the process, so other threads' VTK messages are held back while
     * such a call runs. */
    int quiet;
    int stlBinary; /* nonzero: an STL output is written binary (the plain export writes ASCII) */
    /* Called instead of writing to the console with each line the console would get: UTF-8
     * text without its end-of-line, stream 1 (output) or 2 (error), and the result code the
     * line goes with (0 for a progress line). Called on the caller's thread, during the call.
     * NULL: the console. */
    void (*message)(void* context, const char* utf8Text, int stream, int code);
    void* messageContext; /* handed to message as context */
    /* The fingerprint key file (32 bytes, as `emwatermark key new KEYFILE` writes it), UTF-16
     * like the other paths. Non-null: after the watermark, the copy's points move along the
     * surface's normals by the recipient's keyed pattern, derived from the key, the SHA-256 of
     * the input file and the watermark; the copy is byte for byte the one `emwatermark embed
     * INPUT WATERMARK OUTPUT --key KEYFILE [--strength S]` writes. NULL: no point moves. A key
     * file that cannot be read (missing, unreadable, not 32 bytes) ends the call with
     * EMWATERMARK_BAD_WATERMARK (-1), a message naming the path and the system's reason (never
     * the key's bytes), no log and no file. */
    const EMchar16* keyPath;
    /* The pattern's peak displacement as a fraction of the bounding box's diagonal: 0 for the
     * command's default (0.0003), otherwise above 0 and at most 0.01. A negative value, NaN,
     * one above 0.01, or a nonzero value without keyPath ends the call with
     * EMWATERMARK_BAD_WATERMARK (-1) and a message, writing nothing. */
    double strength;
  } EMwatermarkOptions;

  /* AddWatermarkToModel32 with options: the same run, codes, lines and log bytes, and (but for
   * stlBinary) output bytes. A null options is the plain export's behaviour (the console, the
   * logs in the current directory). A size smaller than this version's struct returns
   * EMWATERMARK_BAD_WATERMARK (-1) at once, with no message and no file. Several threads may
   * call it at once, each with its own log folder. */
  EMWATERMARK_API int AddWatermarkToModelWithOptions32(const EMchar16* input,
                                                       const EMchar16* watermark,
                                                       const EMchar16* output,
                                                       const EMwatermarkOptions* options);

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
