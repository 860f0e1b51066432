// A C# host of the EMwatermark library through P/Invoke: the same source builds with mono's
// mcs on Linux and with csc or dotnet on Windows.
//   EMwatermarkHost embed INPUT WATERMARK OUTPUT
//   EMwatermarkHost extract MODEL
//   EMwatermarkHost report MODEL
// Strings cross as UTF-16 (CharSet.Unicode): wchar_t on Windows, and on Linux mono passes the
// same 16-bit units, which is what the library's char16_t strings are.
using System;
using System.Runtime.InteropServices;
using System.Text;

static class EMwatermark
{
    const string Library = "EMwatermark"; // EMwatermark.dll, libEMwatermark.so

    [DllImport(Library, CharSet = CharSet.Unicode, CallingConvention = CallingConvention.Cdecl)]
    public static extern int AddWatermarkToModel32(string inputPath, string watermark,
                                                   string outputPath);

    // watermarkOut: 33 bytes, the 32 characters and a NUL when the result is 0 (found).
    [DllImport(Library, CharSet = CharSet.Unicode, CallingConvention = CallingConvention.Cdecl)]
    public static extern int ExtractWatermarkFromModel32(string inputPath, byte[] watermarkOut);

    // Returns the JSON document's size, NUL included; it is in buffer when that fits.
    [DllImport(Library, CharSet = CharSet.Unicode, CallingConvention = CallingConvention.Cdecl)]
    public static extern int ExtractWatermarkReportFromModel32(string inputPath, byte[] buffer,
                                                               int bufferSize);

    public static string Report(string path)
    {
        byte[] buffer = new byte[16384];
        int size = ExtractWatermarkReportFromModel32(path, buffer, buffer.Length);
        if (size > buffer.Length)
        {
            buffer = new byte[size];
            size = ExtractWatermarkReportFromModel32(path, buffer, buffer.Length);
        }
        if (size < 0)
        {
            throw new InvalidOperationException("ExtractWatermarkReportFromModel32 returned " + size);
        }
        return Encoding.UTF8.GetString(buffer, 0, size - 1);
    }
}

static class Program
{
    static int Main(string[] args)
    {
        if (args.Length == 4 && args[0] == "embed")
        {
            int code = EMwatermark.AddWatermarkToModel32(args[1], args[2], args[3]);
            Console.WriteLine("AddWatermarkToModel32: " + code);
            return code == 0 ? 0 : 1;
        }
        if (args.Length == 2 && args[0] == "extract")
        {
            byte[] watermark = new byte[33];
            int code = EMwatermark.ExtractWatermarkFromModel32(args[1], watermark);
            Console.WriteLine("ExtractWatermarkFromModel32: " + code + " " +
                              Encoding.ASCII.GetString(watermark, 0, 32).TrimEnd('\0'));
            return code == 0 ? 0 : 1;
        }
        if (args.Length == 2 && args[0] == "report")
        {
            // Raw bytes on standard output: the document as the library gave it.
            byte[] document = Encoding.UTF8.GetBytes(EMwatermark.Report(args[1]) + "\n");
            using (var output = Console.OpenStandardOutput())
            {
                output.Write(document, 0, document.Length);
            }
            return 0;
        }
        Console.Error.WriteLine("usage: EMwatermarkHost embed INPUT WATERMARK OUTPUT | extract MODEL | report MODEL");
        return 2;
    }
}
