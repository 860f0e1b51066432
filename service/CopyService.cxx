// `emwatermark serve`: copies handed out over HTTP at the moment of download, each with a fresh
// ID recorded in the register before its bytes are sent, and the register's copies and models.
#include "Commands.h"

#include "CommandOptions.h"
#include "ConsoleCapture.h"
#include "CopiesRegistration.h"
#include "FingerprintOptions.h"
#include "io/Sha256Digest.h"

#include "Register.h"
#include "entry/IdList.h"
#include "entry/WatermarkCopies.h"
#include "fingerprint/FingerprintPattern.h"
#include "io/ModelFormat.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <vtksys/Directory.hxx>
#include <vtksys/FStream.hxx>
#include <vtksys/SystemTools.hxx>

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

namespace emcli
{
namespace
{

// Printed to standard error after a bad command line, while kServeHelp answers --help on standard
// output. The synopsis is written out in both, so a new option has to be added to each.
const char* const kServeUsage =
    "usage: emwatermark serve --registry R --models DIR --token-file F [--listen HOST:PORT]\n"
    "                         [--key KEYFILE [--strength S]]\n";

const char* const kServeHelp =
    "usage: emwatermark serve --registry R --models DIR --token-file F [--listen HOST:PORT]\n"
    "                         [--key KEYFILE [--strength S]]\n"
    "\n"
    "Hands out watermarked copies of the models in DIR over HTTP, each carrying a fresh random\n"
    "ID that the register R (a SQLite file or a postgresql:// address) records before the\n"
    "copy's bytes are sent: a client that goes away mid-download leaves the ID recorded as\n"
    "issued (the register may list a copy its recipient never got, never the other way).\n"
    "\n"
    "  POST /copies        {\"model\": NAME, \"label\": LABEL}: the copy's bytes (those of embed\n"
    "                      with the same ID), headers X-Emwatermark-Id, X-Emwatermark-Sha256\n"
    "  GET /copies?model=NAME   the copies issued of NAME: [{id, label, model, sha256, time}]\n"
    "  GET /models         the models in DIR, with their SHA-256 and whether registered\n"
    "  GET /health         {\"status\": \"ok\"}, the one request without the token\n"
    "\n"
    "Every other request needs the header \"Authorization: Bearer TOKEN\", TOKEN the first line\n"
    "of F. NAME is a file name in DIR (no /, \\ or ..) ending in stl, ply or obj; a LABEL may\n"
    "not hold /, \\ or control characters. Requests are limited to 64 KiB and 30 s; errors are\n"
    "4xx with {\"error\": SENTENCE}. --listen defaults to 127.0.0.1:8080; port 0 takes a free\n"
    "port. The first line on standard output is \"listening on http://HOST:PORT\". SIGINT or\n"
    "SIGTERM stops it. --key and --strength add the geometric layer to every copy, as embed's\n"
    "do; the register records the key's identifier, never the key.\n";

const std::vector<OptionSpec> kServeOptions = {{"--registry", true},   {"--models", true},
                                               {"--token-file", true}, {"--listen", true},
                                               {"--key", true},        {"--strength", true}};

// In bytes, 65536. The help text and the 413 answer spell out "64 KiB" on their own and have to
// change along with it.
constexpr size_t kBodyLimit = 64 * 1024;
// Bounds the loop in Copies. An ID found already issued and one that another machine records first
// both use up a try; after the last one the client gets a 503.
constexpr int kIdAttempts = 16;

// Writes compact JSON. The replace handler matters because a sentence may quote a name the client
// sent: bytes that are not valid UTF-8 become replacement characters, where the default handler
// would throw. It returns void, so the request methods can answer and leave with one return
// statement.
void JsonError(httplib::Response& response, int status, const std::string& sentence)
{
  response.status = status;
  response.set_content(nlohmann::json({{"error", sentence}})
                           .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                       "application/json");
}

// Equal texts, in a time that does not tell how much of the token was right.
bool SameToken(const std::string& given, const std::string& token)
{
  // A length mismatch sets a bit that no later step can clear, since differences are only OR-ed
  // in. The loop runs over all of given, and the modulo keeps the index inside token when given is
  // longer: with a 16-character token, character 16 of given is compared with token[0]. The token
  // must not be empty, or the modulo divides by zero; RunServe refuses one under 16 characters.
  unsigned char difference = given.size() == token.size() ? 0 : 1;
  for (size_t i = 0; i < given.size(); ++i)
  {
    difference |= static_cast<unsigned char>(given[i] ^ token[i % token.size()]);
  }
  return difference == 0;
}

// A model name the service takes: a plain file name of a mesh.
bool IsPlainModelName(const std::string& name)
{
  // The empty test has to come first, as name[0] is read after it. Refusing a leading dot covers
  // "..", and refusing separators covers "a/b.stl", so what remains names an entry directly in the
  // models folder. The 255 is counted in bytes.
  return !name.empty() && name.size() <= 255 && name[0] != '.' &&
         name.find_first_of("/\\:") == std::string::npos && emw::IsFileNameLabel(name) &&
         emw::FormatFromPath(name).has_value();
}

// Uses the low 32 bits of one draw, lowest bit first: low bits worth 6 give "011" followed by 29
// zeros. The all-zero ID is drawn again, because it cannot be told from a mesh's own corner order
// and so would not read back.
std::string RandomId(std::mt19937_64& generator)
{
  for (;;)
  {
    const unsigned long long bits = generator();
    std::string id;
    for (int i = 0; i < 32; ++i)
    {
      id += ((bits >> i) & 1) ? '1' : '0';
    }
    if (id.find('1') != std::string::npos)
    {
      return id;
    }
  }
}

// Answers the requests that RunServe routes here. The HTTP server calls these methods from several
// worker threads, so the register connections, the cached registrations and the random generator
// are used only with mutex_ held. The path members must be absolute or independent of the current
// directory, which RunServe changes before it builds this object.
class CopyService
{
public:
  // records: the register, open, for the requests that only read it.
  // layer: the geometric layer's key and strength for every copy (its original set per model).
  CopyService(std::string registry, std::unique_ptr<emreg::Register> records, std::string models,
              std::string work, std::optional<FingerprintSetting> layer)
      : registry_(std::move(registry)), models_(std::move(models)), work_(std::move(work)),
        records_(std::move(records)), layer_(std::move(layer)), generator_(std::random_device{}())
  {
  }

  // Checks the request, then tries IDs until one copy is made and recorded. The copy is written to
  // the work folder, hashed, read into memory, recorded and deleted, and only then put into the
  // response. That order is what keeps an unrecorded ID from reaching a client, so no success
  // header or body may be set before RecordAs has succeeded.
  void Copies(const httplib::Request& request, httplib::Response& response)
  {
    // With exceptions turned off, malformed JSON parses to a discarded value, which is not an
    // object and so gets the 400 below. The type checks must precede the reads further down: get
    // and value throw on a member of another type. A label of null is refused; a missing one
    // becomes empty.
    const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("model") || !body["model"].is_string() ||
        (body.contains("label") && !body["label"].is_string()))
    {
      return JsonError(response, 400,
                       "the body must be a JSON object {\"model\": NAME, \"label\": LABEL}");
    }
    const std::string name = body["model"].get<std::string>();
    const std::string label = body.value("label", std::string());
    std::string path;
    if (!ModelPath(name, response, path))
    {
      return;
    }
    // The length is in bytes, so a label of two-byte UTF-8 letters reaches the limit at 100 of
    // them. An empty label is accepted without the file name check.
    if (label.size() > 200 || (!label.empty() && !emw::IsFileNameLabel(label)))
    {
      return JsonError(response, 400,
                       "a label may not hold /, \\ or control characters, be . or .., or be "
                       "longer than 200 bytes");
    }
    // Held until the request returns. The pointer from RegistrationFor depends on it: another
    // request for the same path could replace the map entry and destroy the registration in use.
    const std::lock_guard<std::mutex> lock(mutex_);
    std::string error;
    CopiesRegistration* registration = RegistrationFor(path, error);
    if (!registration)
    {
      return JsonError(response, 500, error);
    }
    // The copy keeps the model's own three-letter ending, in its own case, so it is written in the
    // same format: "part.STL" gives "STL".
    const std::string ending = path.substr(path.size() - 3);
    for (int attempt = 0; attempt < kIdAttempts; ++attempt)
    {
      const std::string id = RandomId(generator_);
      // Asked before the copy is made, so a used ID costs a lookup and not a whole watermarking
      // run. A false answer counts only when error is empty, which the next test checks.
      if (registration->IsIssued(id, error))
      {
        continue;
      }
      if (!error.empty())
      {
        return JsonError(response, 500, "the register cannot be read: " + error);
      }
      const std::string copyPath = work_ + "/copy-" + id + "." + ending;
      emw::CopiesResult made;
      {
        ConsoleCapture quiet; // the library's console lines stay out of the service's output
        emw::CopiesOptions options;
        // Declared outside the if because options.fingerprint points at it: it must live until
        // WatermarkCopies returns.
        std::optional<emw::FingerprintRequest> layer;
        if (layer_)
        {
          // The setting held in layer_ was read with the key file in the model's place, so its
          // digest is not this model's. The digest is put into a copy of the request, which leaves
          // layer_ unchanged for later requests.
          const std::optional<emw::ModelDigest> original = emw::ModelFileDigest(path);
          if (!original)
          {
            return JsonError(response, 500, "the model cannot be read");
          }
          layer = layer_->request;
          layer->original = *original;
          options.fingerprint = &*layer;
        }
        made =
            emw::WatermarkCopies(path, {emw::CopyRequest{id, copyPath}}, work_, options, nullptr);
      }
      // Taken from the finished file. The same value goes into the register and into the response
      // header, so a recipient's file can be matched with its record.
      const std::optional<std::string> sha256 = emw::Sha256OfFile(copyPath);
      std::string bytes;
      if (made.code == 0 && sha256)
      {
        // The whole copy is read into memory so that its file can be deleted before the response
        // goes out.
        vtksys::ifstream in(copyPath.c_str(), std::ios::binary);
        std::ostringstream read;
        read << in.rdbuf();
        bytes = read.str();
      }
      // Also catches a run that reports success but leaves a missing or empty file. Such a run has
      // code 0, so it is described as -6, the code for an output that could not be written.
      if (made.code != 0 || !sha256 || bytes.empty())
      {
        vtksys::SystemTools::RemoveFile(copyPath);
        return JsonError(response, 422,
                         name + ": " + DescribeResultCode(made.code ? made.code : -6));
      }
      std::string sentence;
      // This is the step that claims the ID. The IsIssued test above can be out of date by now,
      // since another process may use the same register; Taken reports that case and leads to a
      // new ID and a new copy.
      const RecordResult recorded =
          registration->RecordAs(id, label, "served: " + name, *sha256, sentence);
      // Runs before the outcome is looked at, so the retry and the failure leave no copy behind
      // either.
      vtksys::SystemTools::RemoveFile(copyPath);
      if (recorded == RecordResult::Taken)
      {
        continue; // another machine issued this ID meanwhile: another one
      }
      if (recorded == RecordResult::Failed)
      {
        return JsonError(response, 500, sentence);
      }
      response.status = 200;
      response.set_header("X-Emwatermark-Id", id);
      response.set_header("X-Emwatermark-Sha256", *sha256);
      // Cuts the dot and the three-letter ending off the name and puts the ID in between:
      // "part.stl" is offered as "part-", the 32 digits and ".stl".
      response.set_header("Content-Disposition", "attachment; filename=\"" +
                                                     name.substr(0, name.size() - 4) + "-" + id +
                                                     "." + ending + "\"");
      response.set_content(bytes, "application/octet-stream");
      return;
    }
    JsonError(response, 503, "no fresh ID was found for " + name + "; try again");
  }

  // Looks copies up by the SHA-256 of the model file as it is now, not by its name. After a file
  // is replaced, the copies of its former content are no longer listed under that name, and two
  // names with identical content show the same copies. A request without the model parameter
  // yields an empty name and gets ModelPath's 400.
  void ListCopies(const httplib::Request& request, httplib::Response& response)
  {
    const std::string name = request.get_param_value("model");
    std::string path;
    if (!ModelPath(name, response, path))
    {
      return;
    }
    // Hashed before the lock is taken, so reading a large model here does not hold up other
    // requests.
    const std::optional<std::string> sha256 = emw::Sha256OfFile(path);
    if (!sha256)
    {
      return JsonError(response, 500, "the model cannot be read");
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    std::string error;
    nlohmann::json list = nlohmann::json::array();
    for (const emreg::CopyRecord& copy : records_->CopiesOf(*sha256, error))
    {
      list.push_back({{"id", copy.id},
                      {"label", copy.label},
                      {"model", name},
                      {"sha256", copy.outputSha256},
                      {"time", copy.time}});
    }
    // Tested after the loop because CopiesOf reports failure through error; without this a failed
    // read would look like a shorter or empty list.
    if (!error.empty())
    {
      return JsonError(response, 500, "the register cannot be read: " + error);
    }
    response.set_content(list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                         "application/json");
  }

  // Applies the same name and file tests as ModelPath, so a name listed here is one that the other
  // requests accept while the file stays in place. A model that cannot be hashed is still listed,
  // with an empty sha256 and registered false.
  void Models(httplib::Response& response)
  {
    vtksys::Directory folder;
    if (!folder.Load(models_))
    {
      return JsonError(response, 500, "the models folder cannot be read");
    }
    std::vector<std::string> names;
    for (unsigned long i = 0; i < folder.GetNumberOfFiles(); ++i)
    {
      const std::string name = folder.GetFile(i);
      // The true asks for a file, so a folder called "old.stl" is left out.
      if (IsPlainModelName(name) && vtksys::SystemTools::FileExists(models_ + "/" + name, true))
      {
        names.push_back(name);
      }
    }
    // Gives the answer a fixed order that does not depend on how the folder is read. The
    // comparison is by byte, so "Z.stl" comes before "a.stl".
    std::sort(names.begin(), names.end());
    const std::lock_guard<std::mutex> lock(mutex_);
    nlohmann::json list = nlohmann::json::array();
    for (const std::string& name : names)
    {
      std::string error;
      const std::optional<std::string> sha256 = emw::Sha256OfFile(models_ + "/" + name);
      const bool registered = sha256 && records_->FindOriginal(*sha256, error).has_value();
      list.push_back({{"name", name}, {"sha256", sha256.value_or("")}, {"registered", registered}});
    }
    response.set_content(list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                         "application/json");
  }

private:
  // DIR/name for a plain model name that is a file there; else a 4xx answer.
  bool ModelPath(const std::string& name, httplib::Response& response, std::string& path)
  {
    // Must come before the name is joined to the folder: this test is what keeps the path inside
    // models_. On false the response is already filled in, and the caller just returns.
    if (!IsPlainModelName(name))
    {
      JsonError(response, 400,
                "a model is named by a file name in the models folder, ending in stl, ply or "
                "obj, without /, \\, .. or a leading dot");
      return false;
    }
    path = models_ + "/" + name;
    if (!vtksys::SystemTools::FileExists(path, true))
    {
      JsonError(response, 404, "there is no model " + name);
      return false;
    }
    return true;
  }

  // The registration of the model as its file is now (a file replaced gets one anew).
  CopiesRegistration* RegistrationFor(const std::string& path, std::string& error)
  {
    // The caller must hold mutex_. The file is hashed on every call, which is how a model replaced
    // while the service runs is noticed: the path is found in the map, but the stored digest
    // differs.
    const std::optional<std::string> sha256 = emw::Sha256OfFile(path);
    if (!sha256)
    {
      error = "the model cannot be read";
      return nullptr;
    }
    auto found = registrations_.find(path);
    if (found != registrations_.end() && found->second->ModelSha256() == *sha256)
    {
      return found->second.get();
    }
    CopyOptions options;
    if (layer_)
    {
      options.keyIdentifier = layer_->keyIdentifier;
      options.strength = layer_->request.strength;
    }
    // Stored only after both Open and Begin succeed. A failure therefore leaves the map as it was,
    // and the next request tries again.
    std::unique_ptr<CopiesRegistration> opened =
        CopiesRegistration::Open(registry_, path, options, error);
    if (!opened || !opened->Begin(error))
    {
      return nullptr;
    }
    // Taken before the move, which empties opened. The object itself stays where it is, so the
    // pointer remains valid until this path's entry is replaced.
    CopiesRegistration* kept = opened.get();
    registrations_[path] = std::move(opened);
    return kept;
  }

  // registry_ is kept beside the open records_ because each new registration opens the register
  // again by its location.
  std::string registry_, models_, work_;
  std::unique_ptr<emreg::Register> records_;
  std::optional<FingerprintSetting> layer_;
  std::mutex mutex_; // one copy at a time, and the register's connections
  // Keyed by the model's full path, with one registration per path. Entries stay until the service
  // ends or the file's content changes.
  std::map<std::string, std::unique_ptr<CopiesRegistration>> registrations_;
  // Seeded once, at construction, and advanced by each draw, so it needs the lock like the rest.
  std::mt19937_64 generator_;
};

bool ParseListen(const std::string& text, std::string& host, int& port)
{
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size() ||
      text.size() - colon > 6 ||
      text.find_first_not_of("0123456789", colon + 1) != std::string::npos)
  {
    return false;
  }
  host = text.substr(0, colon);
  port = std::stoi(text.substr(colon + 1));
  return port >= 0 && port <= 65535;
}

} // namespace

// Checks the arguments, opens the register, moves into a work folder, binds the port, announces it
// and then blocks until a signal arrives. Wrong arguments end with kExitUsage; a register, work
// folder or port that cannot be had ends with kExitFailed. Exits after the work folder is made
// must also leave and remove it.
int RunServe(const std::vector<std::string>& args)
{
  const ParsedOptions parsed = ParseOptions(args, kServeOptions);
  if (parsed.help)
  {
    std::cout << kServeHelp;
    return kExitOk;
  }
  if (!parsed.error.empty() || !parsed.positional.empty() || !parsed.Has("--registry") ||
      !parsed.Has("--models") || !parsed.Has("--token-file"))
  {
    if (!parsed.error.empty())
    {
      std::cerr << "emwatermark: " << parsed.error << "\n";
    }
    std::cerr << kServeUsage;
    return kExitUsage;
  }
  std::string host = "127.0.0.1";
  int port = 8080;
  if (parsed.Has("--listen") && !ParseListen(parsed.Value("--listen"), host, port))
  {
    std::cerr << "emwatermark: --listen takes HOST:PORT (e.g. 127.0.0.1:8080), not "
              << parsed.Value("--listen") << "\n";
    return kExitUsage;
  }
  std::string token;
  {
    // An unreadable file leaves the token empty, so it ends in the same message as a short one.
    // Trailing carriage returns and spaces are dropped, as a file with Windows line ends would
    // otherwise hold a token no client sends.
    vtksys::ifstream in(parsed.Value("--token-file").c_str(), std::ios::binary);
    std::getline(in, token);
    while (!token.empty() && (token.back() == '\r' || token.back() == ' '))
    {
      token.pop_back();
    }
    if (token.size() < 16)
    {
      std::cerr << "emwatermark: the token file " << parsed.Value("--token-file")
                << " must hold a token of at least 16 characters on its first line\n";
      return kExitUsage;
    }
  }
  // Made absolute now because the current directory changes further down; a relative path would
  // then be looked up in the work folder. The same goes for a register that is a file, while a
  // PostgreSQL address is left as given.
  const std::string models = vtksys::SystemTools::CollapseFullPath(parsed.Value("--models"));
  if (!vtksys::SystemTools::FileIsDirectory(models))
  {
    std::cerr << "emwatermark: the models folder " << parsed.Value("--models")
              << " is not a folder\n";
    return kExitUsage;
  }
  // The key is read and checked here (the key file standing in for the model, which
  // ReadFingerprintOptions reads too); each copy gets its own model's digest.
  std::optional<FingerprintSetting> layer;
  if (!ReadFingerprintOptions(parsed, parsed.Value("--key"), layer))
  {
    return kExitUsage;
  }
  std::string registry = parsed.Value("--registry");
  if (!emreg::IsPostgresLocation(registry))
  {
    registry = vtksys::SystemTools::CollapseFullPath(registry);
  }
  std::string error;
  std::unique_ptr<emreg::Register> records = emreg::OpenRegister(registry, error);
  if (!records)
  {
    std::cerr << "emwatermark: the register " << emreg::ShownLocation(registry)
              << " cannot be opened: " << error << "\n";
    return kExitFailed;
  }
  // The library's logs (which show where the marks are) and the copies being made stay in a
  // folder of the service's own, removed at the end.
  char pattern[] = "/tmp/emwatermark-serve.XXXXXX";
  // mkdtemp writes the chosen name over the X characters, so pattern has to be a writable array
  // and not a pointer to a literal.
  if (mkdtemp(pattern) == nullptr)
  {
    std::cerr << "emwatermark: no work folder can be made in /tmp\n";
    return kExitFailed;
  }
  const std::string work = pattern;
  // Remembered so that the process can step out of the work folder before removing it.
  const std::string before = vtksys::SystemTools::GetCurrentWorkingDirectory();
  vtksys::SystemTools::ChangeDirectory(work);

  // Declared before the server, whose handlers refer to it, so it is destroyed after the server.
  CopyService service(registry, std::move(records), models, work, std::move(layer));
  httplib::Server server;
  server.set_payload_max_length(kBodyLimit);
  server.set_read_timeout(30, 0);
  server.set_write_timeout(30, 0);
  // Runs before the routes are looked up, so an unknown path without the token gets a 401 and not
  // a 404. Handled ends the request with the answer set here; Unhandled lets it go on to its
  // route.
  server.set_pre_routing_handler(
      [&](const httplib::Request& request, httplib::Response& response)
      {
        if (request.path == "/health")
        {
          return httplib::Server::HandlerResponse::Unhandled;
        }
        const std::string given = request.get_header_value("Authorization");
        const std::string prefix = "Bearer ";
        // rfind from position 0 can match only at the start, so this tests for the prefix. A
        // missing header reads as an empty string and fails here.
        if (given.rfind(prefix, 0) != 0 || !SameToken(given.substr(prefix.size()), token))
        {
          response.set_header("WWW-Authenticate", "Bearer");
          JsonError(response, 401, "this request needs the header Authorization: Bearer TOKEN");
          return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
      });
  // Called for error statuses, including those JsonError has already answered; the body test
  // leaves such answers alone. What remains are the server's own refusals, which have no body yet
  // and get one in the same JSON form.
  server.set_error_handler(
      [](const httplib::Request&, httplib::Response& response)
      {
        if (!response.body.empty())
        {
          return;
        }
        const int status = response.status;
        JsonError(response, status,
                  status == 413 ? "the request is larger than the 64 KiB limit"
                  : status == 404
                      ? "no such resource"
                      : "the request was refused (HTTP " + std::to_string(status) + ")");
      });
  server.Get("/health", [](const httplib::Request&, httplib::Response& response)
             { response.set_content("{\"status\":\"ok\"}", "application/json"); });
  server.Get("/models", [&](const httplib::Request&, httplib::Response& response)
             { service.Models(response); });
  server.Get("/copies", [&](const httplib::Request& request, httplib::Response& response)
             { service.ListCopies(request, response); });
  server.Post("/copies", [&](const httplib::Request& request, httplib::Response& response)
              { service.Copies(request, response); });

  // Port 0 is bound at once and yields the number the system chose, or a negative one on failure;
  // a fixed port is bound in the condition below. Binding apart from listening lets the real port
  // be printed before the call that blocks.
  const int bound = port == 0 ? server.bind_to_any_port(host) : port;
  if (bound < 0 || (port != 0 && !server.bind_to_port(host, port)))
  {
    std::cerr << "emwatermark: cannot listen on " << host << ":" << port << "\n";
    vtksys::SystemTools::ChangeDirectory(before);
    vtksys::SystemTools::RemoveADirectory(work);
    return kExitFailed;
  }
  // SIGINT and SIGTERM end the listening; requests under way are finished. Held from before
  // the line that tells a client where to connect.
  sigset_t stopping;
  sigemptyset(&stopping);
  sigaddset(&stopping, SIGINT);
  sigaddset(&stopping, SIGTERM);
  // Threads inherit this mask, so it must be set before the waiter and the server's workers start.
  // A thread with the signals unblocked could take one by its default action, ending the process
  // with the work folder left behind.
  pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
  std::cout << "listening on http://" << host << ":" << bound << std::endl;
  std::atomic<bool> signalled{false};
  std::thread waiter(
      [&]()
      {
        int received = 0;
        sigwait(&stopping, &received);
        // Set before the server is stopped, so that the main thread finds it true when listening
        // ends for that reason. The other way round, it could send itself a signal that nobody
        // waits for any more.
        signalled = true;
        server.stop();
      });
  // Blocks here until the waiter stops the server or listening fails.
  server.listen_after_bind();
  if (!signalled)
  {
    // The listening ended by itself: the waiter is woken by a signal sent to ourselves.
    kill(getpid(), SIGTERM);
  }
  // The thread uses local variables of this function, and destroying a thread that has not been
  // joined would terminate the process.
  waiter.join();
  vtksys::SystemTools::ChangeDirectory(before);
  vtksys::SystemTools::RemoveADirectory(work);
  return kExitOk;
}

} // namespace emcli
