// The subcommands of `emwatermark`, each a thin frame over the library.
#ifndef EMWATERMARK_CLI_COMMANDS_H
#define EMWATERMARK_CLI_COMMANDS_H

#include <string>
#include <vector>

namespace emcli
{

// Exit codes shared by the subcommands.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInternal = 3; // out of memory or an internal error, in any subcommand

// args excludes the program and subcommand names.
int RunEmbed(const std::vector<std::string>& args);
// extract exits 0 when a watermark was found, 1 when none was (or it is damaged), 2 on error;
// verify exits 0 when the model carries the given watermark, 1 when it does not, 2 on error.
int RunExtract(const std::vector<std::string>& args);
int RunVerify(const std::vector<std::string>& args);

// `trace SUSPECT --original MODEL --ids FILE`: exits 0 when a recipient is named, 1 when
// not, 2 on error.
int RunTrace(const std::vector<std::string>& args);

// `embed MODEL --ids FILE --out-dir DIR`: one watermarked copy per ID of the list.
int RunEmbedCopies(const std::vector<std::string>& args);

// `serve --registry R --models DIR --token-file F`: copies handed out over HTTP (in a build with
// the service only).
int RunServe(const std::vector<std::string>& args);

// What `embed --help` prints: both forms of embed and all their options.
extern const char* const kEmbedHelp;

// What a result code of AddWatermarkToModel32 means, in one sentence.
std::string DescribeResultCode(int code);

// The exit for a failed result code: kExitInternal for EMWATERMARK_INTERNAL_ERROR, else
// otherwise.
int FailureExit(int code, int otherwise);

// The line main writes when an exception reaches it.
extern const char* const kInternalErrorLine;

// True for exactly 32 characters, each "0" or "1".
bool IsWatermarkText(const std::string& text);

} // namespace emcli

#endif
