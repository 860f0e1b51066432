// A C# host of the EMwatermark library through P/Invoke: the same source builds with mono's
// mcs on Linux and with csc or dotnet on Windows.
//   EMwatermarkHost embed INPUT WATERMARK OUTPUT
//   EMwatermarkHost embed-options LOGDIR INPUT WATERMARK OUTPUT   (the library's lines through a
//                                                                 callback, its logs in LOGDIR)
//   EMwatermarkHost embed-keyed KEYFILE STRENGTH INPUT WATERMARK OUTPUT   (with the recipient's
//                                                                 keyed geometric layer; quiet)
//   EMwatermarkHost extract MODEL
//   EMwatermarkHost report MODEL
// Strings cross as UTF-16 (CharSet.Unicode): wchar_t on Windows, and on Linux mono passes the
// same 16-bit units, which is what the library's char16_t strings are.
using System;
using System.Globalization;
using System.Runtime.InteropServices;
using System.Text;

static class EMwatermark
{
    const string Library = "EMwatermark"; // EMwatermark.dll, libEMwatermark.so

    [DllImport(Library, CharSet = CharSet.Unicode, CallingConvention = CallingConvention.Cdecl)]
    public static extern int AddWatermarkToModel32(string inputPath, string watermark,
                                                   string outputPath);

    // One console line: UTF-8 text without its end-of-line, stream 1 (output) or 2 (error), and
    // the result code it goes with.
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    public delegate void MessageCallback(IntPtr context, IntPtr utf8Text, int stream, int code);

    // The C struct EMwatermarkOptions, field for field; Size is its size as compiled here.
    [StructLayout(LayoutKind.Sequential, CharSet = CharSet.Unicode)]
    public struct Options
    {
        public UIntPtr Size;
        [MarshalAs(UnmanagedType.LPWStr)] public string LogFolder; // null: no logs
        public int Quiet;
        public int StlBinary;
        public IntPtr Message; // a MessageCallback, kept alive by the caller during the call
        public IntPtr MessageContext;
        [MarshalAs(UnmanagedType.LPWStr)] public string KeyPath;
        public double Strength;
    }

    [DllImport(Library, CharSet = CharSet.Unicode, CallingConvention = CallingConvention.Cdecl)]
    public static extern int AddWatermarkToModelWithOptions32(string inputPath, string watermark,
                                                              string outputPath,
                                                              ref Options options);

    // The run with its lines handed to onLine (stream, text) instead of the console, and its
    // logs in logFolder.
    public static int Embed(string inputPath, string watermark, string outputPath,
                            string logFolder, Action<int, string> onLine)
    {
        MessageCallback callback = (context, text, stream, code) => onLine(stream, Utf8(text));
        var options = new Options();
        options.Size = (UIntPtr)Marshal.SizeOf(typeof(Options));
        options.LogFolder = logFolder;
        options.Message = Marshal.GetFunctionPointerForDelegate(callback);
        int result = AddWatermarkToModelWithOptions32(inputPath, watermark, outputPath, ref options);
        GC.KeepAlive(callback);
        return result;
    }

    // The run with the fingerprint key file at keyPath and its strength (0: the default),
    // quiet and without logs. -1 when the key file cannot be read or the strength is out of
    // range.
    public static int EmbedKeyed(string inputPath, string watermark, string outputPath,
                                 string keyPath, double strength)
    {
        var options = new Options();
        options.Size = (UIntPtr)Marshal.SizeOf(typeof(Options));
        options.LogFolder = null;
        options.Quiet = 1;
        options.KeyPath = keyPath;
        options.Strength = strength;
        return AddWatermarkToModelWithOptions32(inputPath, watermark, outputPath, ref options);
    }

    static string Utf8(IntPtr text)
    {
        int length = 0;
        while (Marshal.ReadByte(text, length) != 0)
        {
            ++length;
        }
        byte[] bytes = new byte[length];
        Marshal.Copy(text, bytes, 0, length);
        return Encoding.UTF8.GetString(bytes);
    }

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
        if (args.Length == 5 && args[0] == "embed-options")
        {
            // Each line as the console would have it, on the stream it was meant for.
            int code = EMwatermark.Embed(args[2], args[3], args[4], args[1], (stream, text) =>
                (stream == 1 ? Console.Out : Console.Error).WriteLine(text));
            Console.WriteLine("AddWatermarkToModelWithOptions32: " + code);
            return code == 0 ? 0 : 1;
        }
        if (args.Length == 6 && args[0] == "embed-keyed")
        {
            double strength = double.Parse(args[2], CultureInfo.InvariantCulture);
            int code = EMwatermark.EmbedKeyed(args[3], args[4], args[5], args[1], strength);
            Console.WriteLine("AddWatermarkToModelWithOptions32: " + code);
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
        Console.Error.WriteLine("usage: EMwatermarkHost embed INPUT WATERMARK OUTPUT | " +
                                "embed-options LOGDIR INPUT WATERMARK OUTPUT | " +
                                "embed-keyed KEYFILE STRENGTH INPUT WATERMARK OUTPUT | extract MODEL | " +
                                "report MODEL");
        return 2;
    }
}
