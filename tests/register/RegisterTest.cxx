// The register on SQLite and on a real PostgreSQL server (started for the tests by
// postgres-server.sh): the schema made on first use, one recipient per ID of a model however
// many processes ask at once, what --resume keeps, the traces, and the batch manifest's CSV
// lines that outlive a batch ended at once.
#include "CommandRunner.h"
#include "ModelGenerators.h"
#include "TestSupport.h"

#include "Register.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <vtkPolyData.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace
{

using emwtest::CommandRun;

bool Has(const std::string& text, const std::string& part)
{
  return text.find(part) != std::string::npos;
}

std::vector<std::string> MakeIds(size_t count, unsigned seed)
{
  std::mt19937 gen(seed);
  std::set<std::string> seen;
  std::vector<std::string> ids;
  while (ids.size() < count)
  {
    std::string id;
    for (int i = 0; i < 32; ++i)
    {
      id += (gen() & 1) ? '1' : '0';
    }
    if (id != std::string(32, '0') && seen.insert(id).second)
    {
      ids.push_back(id);
    }
  }
  return ids;
}

// The command started in dir with its output in dir/stdout.txt and dir/stderr.txt.
pid_t StartCliIn(const std::string& dir, const std::vector<std::string>& args)
{
  const pid_t pid = fork();
  if (pid == 0)
  {
    if (chdir(dir.c_str()) != 0)
    {
      _exit(126);
    }
    const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    std::string program = emwtest::CliPath();
    argv.push_back(program.data());
    std::vector<std::string> copies(args);
    for (std::string& arg : copies)
    {
      argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

std::string Sha256Sum(const std::string& path)
{
  const CommandRun r = emwtest::RunCommand("sha256sum '" + path + "'");
  return r.exitCode == 0 ? r.out.substr(0, 64) : "sha256sum failed";
}

size_t CsvRows(const std::string& path)
{
  std::istringstream in(emwtest::ReadFile(path));
  size_t lines = 0;
  for (std::string line; std::getline(in, line);)
  {
    ++lines;
  }
  return lines > 0 ? lines - 1 : 0;
}

// The server the fixture started: its admin address, or why there is none.
struct PostgresServer
{
  std::string address; // postgresql://user@%2Fsocket%2Ffolder/postgres
  std::string missing;
};

PostgresServer FindServer()
{
  PostgresServer server;
  const char* state = std::getenv("EMW_TEST_POSTGRES_STATE");
  if (state == nullptr)
  {
    server.missing = "EMW_TEST_POSTGRES_STATE is not set (run the tests through ctest, whose "
                     "fixture starts the server)";
    return server;
  }
  std::ifstream in(state);
  std::string folder, address;
  std::getline(in, folder);
  std::getline(in, address);
  if (folder.rfind("missing", 0) == 0)
  {
    server.missing = folder;
  }
  else if (address.empty())
  {
    server.missing = std::string("the fixture left no server address in ") + state;
  }
  server.address = address;
  return server;
}

bool AdminStatement(const std::string& address, const std::string& sql, std::string& error)
{
  PGconn* connection = PQconnectdb(address.c_str());
  bool ok = PQstatus(connection) == CONNECTION_OK;
  if (ok)
  {
    PGresult* result = PQexec(connection, sql.c_str());
    ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    if (!ok)
    {
      error = PQresultErrorMessage(result);
    }
    PQclear(result);
  }
  else
  {
    error = PQerrorMessage(connection);
  }
  PQfinish(connection);
  return ok;
}

std::string Quoted(const std::string& text)
{
  return "'" + text + "'";
}

// Each test gets a register of its own: a SQLite file in its folder, or a fresh database on
// the one server.
class Register : public ::testing::TestWithParam<std::string>
{
protected:
  void SetUp() override
  {
    if (GetParam() == "sqlite")
    {
      location_ = dir_ / "register.db";
    }
    else
    {
      const PostgresServer server = FindServer();
      if (!server.missing.empty())
      {
        GTEST_SKIP() << "no PostgreSQL server: " << server.missing;
      }
      database_ = "emw_" + emreg::RandomHexId();
      std::string error;
      ASSERT_TRUE(AdminStatement(server.address, "CREATE DATABASE " + database_, error)) << error;
      admin_ = server.address;
      location_ = server.address.substr(0, server.address.rfind('/') + 1) + database_;
    }
    ASSERT_TRUE(emwtest::WriteStl(emwtest::MakeGrid(80, 80, 0.01), dir_ / "grid.stl"));
  }
  void TearDown() override
  {
    if (!database_.empty())
    {
      std::string error;
      EXPECT_TRUE(AdminStatement(admin_, "DROP DATABASE " + database_ + " WITH (FORCE)", error))
          << error;
    }
  }

  std::unique_ptr<emreg::Register> Open()
  {
    std::string error;
    std::unique_ptr<emreg::Register> opened = emreg::OpenRegister(location_, error);
    EXPECT_TRUE(opened) << error;
    return opened;
  }
  CommandRun Run(const std::string& args) { return emwtest::RunCli(args, dir_.Path()); }
  // A statement on the register's database, past the register.
  bool Raw(const std::string& sql, std::string& error)
  {
    if (GetParam() != "sqlite")
    {
      return AdminStatement(location_, sql, error);
    }
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(location_.c_str(), &db) == SQLITE_OK;
    char* message = nullptr;
    ok = ok && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
    if (!ok)
    {
      error = message ? message : sqlite3_errmsg(db);
    }
    sqlite3_free(message);
    sqlite3_close(db);
    return ok;
  }
  std::string Registry() const { return " --registry " + Quoted(location_); }

  emwtest::ScratchDir dir_;
  std::string location_, admin_, database_;
};

emreg::CopyRecord Copy(const std::string& model, const std::string& id, const std::string& label)
{
  emreg::CopyRecord copy;
  copy.modelSha256 = model;
  copy.id = id;
  copy.label = label;
  copy.outputSha256 = std::string(64, 'a');
  copy.file = "/copies/" + label + ".stl";
  return copy;
}

emreg::OriginalRecord Original(const std::string& sha256)
{
  emreg::OriginalRecord original;
  original.sha256 = sha256;
  original.name = "part.stl";
  original.points = 7682;
  original.triangles = 15360;
  // Values that text in the locale's or a short format would not bring back exactly.
  original.bounds = {-0.1, 1.0 / 3.0, -4.10429000854492, 1e-300, -2.5e17, 0.30000000000000004};
  return original;
}

TEST_P(Register, TheSchemaIsMadeOnFirstUseAndRecordsComeBackExactly)
{
  std::string error;
  {
    const auto first = Open();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->SchemaVersion(error), 1) << error;
    ASSERT_TRUE(first->RecordOriginal(Original(std::string(64, '1')), error)) << error;
  }
  // Opened again: nothing made twice, nothing lost.
  const auto again = Open();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->SchemaVersion(error), 1) << error;
  const std::optional<emreg::OriginalRecord> read =
      again->FindOriginal(std::string(64, '1'), error);
  ASSERT_TRUE(read) << error;
  const emreg::OriginalRecord expected = Original(std::string(64, '1'));
  EXPECT_EQ(read->name, expected.name);
  EXPECT_EQ(read->points, expected.points);
  EXPECT_EQ(read->triangles, expected.triangles);
  for (int i = 0; i < 6; ++i)
  {
    EXPECT_EQ(read->bounds[i], expected.bounds[i]) << i;
  }
  EXPECT_FALSE(read->shapeSignature);
  EXPECT_FALSE(again->FindOriginal(std::string(64, '2'), error)) << "an unknown model found";
  EXPECT_TRUE(error.empty()) << error;
  // A known model and key are kept as they are.
  emreg::OriginalRecord renamed = expected;
  renamed.name = "other.stl";
  EXPECT_TRUE(again->RecordOriginal(renamed, error)) << error;
  EXPECT_EQ(again->FindOriginal(expected.sha256, error)->name, "part.stl");
  EXPECT_TRUE(again->RecordKey("key-1", error)) << error;
  EXPECT_TRUE(again->RecordKey("key-1", error)) << error;
  ASSERT_EQ(again->Originals(error).size(), 1u) << error;

  emreg::TraceRecord trace;
  trace.suspectSha256 = std::string(64, 'c');
  trace.modelSha256 = std::string(64, '9'); // a model the register never saw
  trace.verdict = "identified";
  trace.watermark = "10110011100011110000111110000011";
  trace.label = "bob";
  trace.falseAccusationProbability = 2.1084395886461308e-81;
  trace.figures = "{\"votes\":3420}";
  ASSERT_TRUE(again->RecordTrace(trace, error)) << error;
  const std::vector<emreg::TraceRecord> traces = again->Traces(error);
  ASSERT_EQ(traces.size(), 1u) << error;
  EXPECT_EQ(traces[0].label, "bob");
  EXPECT_EQ(traces[0].falseAccusationProbability, trace.falseAccusationProbability);
  EXPECT_EQ(traces[0].figures, trace.figures);

  // A register that a newer program migrated further is left alone.
  ASSERT_TRUE(Raw("INSERT INTO emw_migrations (version, description, applied_at) VALUES (99, "
                  "'from the future', 'T')",
                  error))
      << error;
  EXPECT_FALSE(emreg::OpenRegister(location_, error));
  EXPECT_TRUE(Has(error, "schema version 99, made by a newer emwatermark")) << error;
}

TEST_P(Register, AnIdGoesToOneRecipientOfAModel)
{
  const auto reg = Open();
  ASSERT_TRUE(reg);
  std::string error;
  const std::string model = std::string(64, 'm'), other = std::string(64, 'n');
  for (const std::string& sha : {model, other})
  {
    ASSERT_TRUE(reg->RecordOriginal(Original(sha), error)) << error;
  }
  const std::string id = "10110011100011110000111110000011";
  const std::string id2 = "01010011100011110000111110000111";
  struct Case
  {
    const char* what;
    std::string model, id, label;
    emreg::CopyOutcome outcome;
    const char* holder; // the label holding the ID when Taken
  };
  const Case cases[] = {
      {"a first copy", model, id, "alice", emreg::CopyOutcome::Recorded, ""},
      {"the same recipient again", model, id, "alice", emreg::CopyOutcome::Reissued, ""},
      {"another recipient", model, id, "bob", emreg::CopyOutcome::Taken, "alice"},
      {"the ID of another model", other, id, "bob", emreg::CopyOutcome::Recorded, ""},
      {"an unlabelled copy", model, id2, "", emreg::CopyOutcome::Recorded, ""},
      {"another unlabelled copy (nobody says it is the same)", model, id2, "",
       emreg::CopyOutcome::Taken, ""},
      {"a label for the unlabelled one", model, id2, "carol", emreg::CopyOutcome::Taken, ""},
  };
  for (const Case& c : cases)
  {
    emreg::CopyRecord holder;
    emreg::CopyRecord copy = Copy(c.model, c.id, c.label);
    copy.outputSha256 = std::string(64, c.label.empty() ? 'e' : c.label[0]);
    EXPECT_EQ(reg->RecordCopy(copy, holder, error), c.outcome) << c.what << ": " << error;
    if (c.outcome == emreg::CopyOutcome::Taken)
    {
      EXPECT_EQ(holder.label, c.holder) << c.what;
    }
  }
  const std::vector<emreg::CopyRecord> copies = reg->CopiesOf(model, error);
  ASSERT_EQ(copies.size(), 2u) << error;
  const std::optional<emreg::CopyRecord> held = reg->FindCopy(model, id, error);
  ASSERT_TRUE(held) << error;
  EXPECT_EQ(held->label, "alice");
  EXPECT_EQ(reg->CopiesWithOutput(std::string(64, 'a'), error).size(), 1u)
      << "alice's copy: " << error;
  EXPECT_EQ(reg->CopiesWithOutput(std::string(64, 'b'), error).size(), 1u)
      << "bob's copy of the other model only: " << error;
}

// Each of 8 processes records the same IDs for a recipient of its own, all at once: the
// primary key gives each ID to exactly one of them.
TEST_P(Register, ManyProcessesAskingForTheSameIdsHaveOneWinnerEach)
{
  const std::vector<std::string> ids = MakeIds(60, 11);
  const std::string model = std::string(64, 'f');
  {
    const auto reg = Open();
    ASSERT_TRUE(reg);
    std::string error;
    ASSERT_TRUE(reg->RecordOriginal(Original(model), error)) << error;
  }
  constexpr int kProcesses = 8;
  const std::string go = dir_ / "go";
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p)
  {
    const pid_t pid = fork();
    if (pid == 0)
    {
      // Each opens the register (the first use of a fresh one for all of them) when told to.
      while (!emwtest::FileExists(go))
      {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      std::string error;
      std::unique_ptr<emreg::Register> reg = emreg::OpenRegister(location_, error);
      if (!reg)
      {
        _exit(3);
      }
      std::ofstream wins(dir_ / ("wins-" + std::to_string(p)));
      for (const std::string& id : ids)
      {
        emreg::CopyRecord holder;
        const emreg::CopyOutcome outcome =
            reg->RecordCopy(Copy(model, id, "buyer " + std::to_string(p)), holder, error);
        if (outcome == emreg::CopyOutcome::Failed)
        {
          _exit(4);
        }
        if (outcome == emreg::CopyOutcome::Recorded)
        {
          wins << id << "\n";
        }
      }
      wins.close();
      _exit(wins ? 0 : 5);
    }
    ASSERT_GT(pid, 0);
    children.push_back(pid);
  }
  ASSERT_TRUE(emwtest::WriteFile(go, ""));
  for (size_t p = 0; p < children.size(); ++p)
  {
    int status = 0;
    ASSERT_EQ(waitpid(children[p], &status, 0), children[p]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "process " << p << ": " << status;
  }
  std::map<std::string, std::vector<int>> winners;
  for (int p = 0; p < kProcesses; ++p)
  {
    std::istringstream in(emwtest::ReadFile(dir_ / ("wins-" + std::to_string(p))));
    for (std::string id; std::getline(in, id);)
    {
      winners[id].push_back(p);
    }
  }
  const auto reg = Open();
  ASSERT_TRUE(reg);
  std::string error;
  for (const std::string& id : ids)
  {
    ASSERT_EQ(winners[id].size(), 1u) << id;
    const std::optional<emreg::CopyRecord> held = reg->FindCopy(model, id, error);
    ASSERT_TRUE(held) << id << ": " << error;
    EXPECT_EQ(held->label, "buyer " + std::to_string(winners[id][0])) << id;
  }
  EXPECT_EQ(reg->CopiesOf(model, error).size(), ids.size()) << error;
}

// The same through the command: 8 batches of overlapping lists, each for its own recipients
// and folder, at once. No ID is issued twice; every copy left in a folder is its batch's, is
// recorded with its hash, and carries its ID.
TEST_P(Register, BatchesOnOneRegisterAtOnceNeverIssueAnIdTwice)
{
  ASSERT_TRUE(emwtest::WriteStl(emwtest::MakeBumpyTorus(120, 60), dir_ / "torus.stl"));
  const std::vector<std::string> pool = MakeIds(24, 12);
  constexpr int kBatches = 8;
  std::mt19937 gen(13);
  std::vector<pid_t> batches;
  std::vector<std::vector<std::string>> lists(kBatches);
  for (int b = 0; b < kBatches; ++b)
  {
    const std::string folder = dir_ / ("b" + std::to_string(b));
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::string text;
    for (const std::string& id : pool)
    {
      if (gen() % 3 == 0)
      {
        lists[b].push_back(id);
        text += id + ",buyer " + std::to_string(b) + "-" + id.substr(0, 6) + "\n";
      }
    }
    ASSERT_TRUE(emwtest::WriteFile(folder + "/ids.txt", text));
  }
  for (int b = 0; b < kBatches; ++b)
  {
    batches.push_back(StartCliIn(dir_ / ("b" + std::to_string(b)),
                                 {"embed", "../torus.stl", "--ids", "ids.txt", "--out-dir",
                                  "copies", "--jobs", "2", "--registry", location_}));
    ASSERT_GT(batches.back(), 0);
  }
  std::vector<int> codes;
  for (const pid_t pid : batches)
  {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    codes.push_back(WEXITSTATUS(status));
  }
  const auto reg = Open();
  ASSERT_TRUE(reg);
  std::string error;
  const std::string model = Sha256Sum(dir_ / "torus.stl");
  const std::vector<emreg::CopyRecord> copies = reg->CopiesOf(model, error);
  ASSERT_TRUE(error.empty()) << error;
  std::map<std::string, emreg::CopyRecord> byId;
  for (const emreg::CopyRecord& copy : copies)
  {
    ASSERT_TRUE(byId.emplace(copy.id, copy).second) << copy.id << " recorded twice";
  }
  EXPECT_FALSE(copies.empty());
  std::map<std::string, int> filesPerId;
  for (int b = 0; b < kBatches; ++b)
  {
    const std::string folder = dir_ / ("b" + std::to_string(b));
    const std::string err = emwtest::ReadFile(folder + "/stderr.txt");
    // 0: every copy made; 1: some ID went to another batch meanwhile; 2: refused before any.
    EXPECT_TRUE(codes[b] == 0 || codes[b] == 1 || codes[b] == 2) << codes[b] << ": " << err;
    for (const std::string& id : lists[b])
    {
      const std::string file = folder + "/copies/torus-" + id + ".stl";
      if (!emwtest::FileExists(file))
      {
        EXPECT_NE(codes[b], 0) << "batch " << b << " ended well without " << id;
        continue;
      }
      ++filesPerId[id];
      ASSERT_EQ(byId.count(id), 1u) << file << " is not recorded";
      EXPECT_EQ(byId[id].label, "buyer " + std::to_string(b) + "-" + id.substr(0, 6));
      EXPECT_EQ(byId[id].outputSha256, Sha256Sum(file));
      EXPECT_EQ(byId[id].file, file);
    }
    if (codes[b] == 1)
    {
      EXPECT_TRUE(Has(err, "meanwhile")) << err;
    }
    if (codes[b] == 2)
    {
      EXPECT_TRUE(Has(err, "was issued already to")) << err;
      EXPECT_FALSE(emwtest::FileExists(folder + "/copies")) << "batch " << b;
    }
  }
  for (const auto& [id, copy] : byId)
  {
    EXPECT_EQ(filesPerId[id], 1) << id << " is in " << filesPerId[id] << " folders";
  }
  // Every recorded copy carries its ID.
  const emreg::CopyRecord& first = byId.begin()->second;
  const CommandRun verified = Run("verify " + Quoted(first.file) + " " + first.id);
  EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
}

TEST_P(Register, ResumeKeepsOnlyCopiesOfTheSameModelAndOptions)
{
  const std::vector<std::string> ids = MakeIds(3, 21);
  ASSERT_TRUE(emwtest::WriteFile(dir_ / "ids.txt",
                                 ids[0] + " alice\n" + ids[1] + " bob\n" + ids[2] + " carol\n"));
  const std::string model = Sha256Sum(dir_ / "grid.stl");
  const CommandRun made = Run("embed grid.stl --ids ids.txt --out-dir out" + Registry());
  ASSERT_EQ(made.exitCode, 0) << made.err;
  std::map<std::string, std::string> hashes;
  for (const std::string& id : ids)
  {
    hashes[id] = Sha256Sum(dir_ / ("out/grid-" + id + ".stl"));
  }
  const auto unchanged = [&]()
  {
    for (const std::string& id : ids)
    {
      if (Sha256Sum(dir_ / ("out/grid-" + id + ".stl")) != hashes[id])
      {
        return false;
      }
    }
    return true;
  };

  const CommandRun kept = Run("embed grid.stl --ids ids.txt --out-dir out --resume" + Registry());
  EXPECT_EQ(kept.exitCode, 0) << kept.err;
  EXPECT_TRUE(Has(kept.out, "all 3 copies")) << kept.out;

  struct Refusal
  {
    const char* what;
    std::string args, says;
  };
  const Refusal refusals[] = {
      {"other options", "embed grid.stl --ids ids.txt --out-dir out --resume --stl-binary",
       "was made with other options"},
      {"an ID for another recipient", "embed grid.stl --ids other.txt --out-dir out2",
       "was issued already to \"alice\""},
  };
  ASSERT_TRUE(emwtest::WriteFile(dir_ / "other.txt", ids[0] + " mallory\n"));
  for (const Refusal& r : refusals)
  {
    const CommandRun refused = Run(r.args + Registry());
    EXPECT_EQ(refused.exitCode, 2) << r.what << ": " << refused.out << refused.err;
    EXPECT_TRUE(Has(refused.err, r.says)) << r.what << ": " << refused.err;
    EXPECT_TRUE(Has(refused.err, "nothing was written")) << r.what << ": " << refused.err;
    EXPECT_TRUE(unchanged()) << r.what;
  }
  EXPECT_FALSE(emwtest::FileExists(dir_ / "out2"));

  // A copy damaged since is made anew and its new hash recorded.
  ASSERT_TRUE(emwtest::WriteFile(dir_ / ("out/grid-" + ids[1] + ".stl"), "solid x\nendsolid x\n"));
  const CommandRun remade = Run("embed grid.stl --ids ids.txt --out-dir out --resume" + Registry());
  EXPECT_EQ(remade.exitCode, 0) << remade.err;
  EXPECT_TRUE(Has(remade.out, "wrote 1 copies")) << remade.out;
  EXPECT_TRUE(unchanged());

  // The model replaced since: its old copies are not taken for the new one's.
  ASSERT_TRUE(emwtest::WriteStl(emwtest::MakeGrid(80, 80, 0.02, 7), dir_ / "grid.stl"));
  const CommandRun replaced =
      Run("embed grid.stl --ids ids.txt --out-dir out --resume" + Registry());
  EXPECT_EQ(replaced.exitCode, 2) << replaced.out;
  EXPECT_TRUE(Has(replaced.err, "is a copy of another model")) << replaced.err;
  EXPECT_TRUE(unchanged());

  const auto reg = Open();
  ASSERT_TRUE(reg);
  std::string error;
  const std::vector<emreg::CopyRecord> copies = reg->CopiesOf(model, error);
  ASSERT_EQ(copies.size(), 3u) << error;
  for (const emreg::CopyRecord& copy : copies)
  {
    EXPECT_EQ(copy.outputSha256, hashes[copy.id]) << copy.label;
    EXPECT_EQ(copy.batchOptions, "{\"stlBinary\":false}");
  }
  EXPECT_EQ(reg->Originals(error).size(), 1u) << "the replaced model was recorded: " << error;
}

// The geometric layer's key: its identifier in the register, the key itself nowhere.
TEST_P(Register, ABatchWithAKeyRecordsTheKeysIdentifierNeverTheKey)
{
  const CommandRun made = Run("key new secret.key");
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string key = emwtest::ReadFile(dir_ / "secret.key");
  ASSERT_EQ(key.size(), 32u);
  const std::vector<std::string> ids = MakeIds(2, 51);
  ASSERT_TRUE(emwtest::WriteFile(dir_ / "ids.txt", ids[0] + " alice\n" + ids[1] + " bob\n"));
  const CommandRun batch = Run("embed grid.stl --ids ids.txt --out-dir out --quiet --key "
                               "secret.key --strength 4e-4" +
                               Registry());
  ASSERT_EQ(batch.exitCode, 0) << batch.err;

  const auto reg = Open();
  ASSERT_TRUE(reg);
  std::string error;
  const std::vector<emreg::CopyRecord> copies = reg->CopiesOf(Sha256Sum(dir_ / "grid.stl"), error);
  ASSERT_EQ(copies.size(), 2u) << error;
  const std::string identifier = copies[0].keyIdentifier;
  EXPECT_EQ(identifier.size(), 16u) << identifier;
  EXPECT_TRUE(Has(made.out, identifier)) << "the identifier key new printed: " << made.out;
  for (const emreg::CopyRecord& copy : copies)
  {
    EXPECT_EQ(copy.keyIdentifier, identifier);
    ASSERT_TRUE(copy.batchStrength);
    EXPECT_EQ(*copy.batchStrength, 4e-4);
    EXPECT_TRUE(Has(copy.batchOptions, "\"key\":\"" + identifier + "\"")) << copy.batchOptions;
  }
  if (GetParam() == "sqlite")
  {
    // Neither the key's bytes nor their hex are anywhere in the file.
    std::string hex;
    for (unsigned char c : key)
    {
      const char* digits = "0123456789abcdef";
      hex += digits[c >> 4];
      hex += digits[c & 15];
    }
    ASSERT_TRUE(Raw("PRAGMA wal_checkpoint(TRUNCATE)", error)) << error;
    const std::string file = emwtest::ReadFile(location_);
    EXPECT_FALSE(Has(file, key));
    EXPECT_FALSE(Has(file, hex));
    EXPECT_TRUE(Has(file, identifier));
  }

  // Another strength is other options: refused against the copies in place.
  const CommandRun other = Run("embed grid.stl --ids ids.txt --out-dir out --resume --key "
                               "secret.key --strength 5e-4" +
                               Registry());
  EXPECT_EQ(other.exitCode, 2) << other.out;
  EXPECT_TRUE(Has(other.err, "was made with other options")) << other.err;
}

TEST_P(Register, TracesAreRecordedWithTheirVerdict)
{
  const std::vector<std::string> ids = MakeIds(2, 31);
  ASSERT_TRUE(emwtest::WriteFile(dir_ / "ids.txt", ids[0] + " alice\n" + ids[1] + " bob\n"));
  ASSERT_EQ(Run("embed grid.stl --ids ids.txt --out-dir out --quiet" + Registry()).exitCode, 0);
  const CommandRun leaked =
      Run("trace out/grid-" + ids[1] + ".stl --original grid.stl --ids ids.txt" + Registry());
  EXPECT_EQ(leaked.exitCode, 0) << leaked.out << leaked.err;
  const CommandRun clean =
      Run("trace grid.stl --original grid.stl --ids ids.txt --json" + Registry());
  EXPECT_EQ(clean.exitCode, 1) << clean.out << clean.err;

  const auto reg = Open();
  ASSERT_TRUE(reg);
  std::string error;
  const std::vector<emreg::TraceRecord> traces = reg->Traces(error);
  ASSERT_EQ(traces.size(), 2u) << error;
  const std::string model = Sha256Sum(dir_ / "grid.stl");
  std::map<std::string, emreg::TraceRecord> bySuspect;
  for (const emreg::TraceRecord& trace : traces)
  {
    EXPECT_EQ(trace.modelSha256, model);
    bySuspect[trace.suspectSha256] = trace;
  }
  const emreg::TraceRecord& named = bySuspect[Sha256Sum(dir_ / ("out/grid-" + ids[1] + ".stl"))];
  EXPECT_EQ(named.verdict, "identified");
  EXPECT_EQ(named.watermark, ids[1]);
  EXPECT_EQ(named.label, "bob");
  ASSERT_TRUE(named.falseAccusationProbability);
  EXPECT_LT(*named.falseAccusationProbability, 1e-9);
  EXPECT_TRUE(Has(named.figures, "\"verdict\":\"identified\"")) << named.figures;
  EXPECT_EQ(bySuspect[model].verdict, "not-identified");
  // The JSON recorded is the one --json prints.
  EXPECT_EQ(bySuspect[model].figures + "\n", clean.out);
}

INSTANTIATE_TEST_SUITE_P(Backends, Register, ::testing::Values("sqlite", "postgres"),
                         [](const ::testing::TestParamInfo<std::string>& backend)
                         { return backend.param; });

TEST(RegisterLocation, APasswordNeverReachesAMessage)
{
  struct Case
  {
    const char* location;
    const char* shown;
  };
  const Case cases[] = {
      {"copies.db", "copies.db"},
      {"postgresql://shop:s3cret@db.example/copies", "postgresql://shop:***@db.example/copies"},
      {"postgres://db/copies?user=shop&password=s3cret&sslmode=require",
       "postgres://db/copies?user=shop&password=***&sslmode=require"},
      {"postgresql://shop@%2Ftmp%2Fsocket/copies", "postgresql://shop@%2Ftmp%2Fsocket/copies"},
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(emreg::ShownLocation(c.location), c.shown);
  }
  // Nor the refusal of a server that is not there.
  const CommandRun refused =
      emwtest::RunCli("embed nothing.stl --ids nothing.txt --out-dir out --registry "
                      "'postgresql://shop:s3cret@%2Fnonexistent%2Fsocket/copies'");
  EXPECT_NE(refused.exitCode, 0);
  EXPECT_FALSE(Has(refused.out + refused.err, "s3cret")) << refused.err;
}

// A batch ended at once (SIGKILL) has written its JSON manifest only as it began, but every
// complete copy is a line of its CSV (with the geometric layer's figures, when it has a key):
// --resume keeps them.
TEST(BatchManifest, ResumeKeepsTheCopiesTheCsvListsAfterAHardStop)
{
  emwtest::ScratchDir dir;
  ASSERT_TRUE(emwtest::WriteStl(emwtest::MakeBumpyTorus(160, 80), dir / "torus.stl"));
  ASSERT_EQ(emwtest::RunCli("key new secret.key", dir.Path()).exitCode, 0);
  const std::vector<std::string> ids = MakeIds(30, 41);
  std::string text;
  for (const std::string& id : ids)
  {
    text += id + "\n";
  }
  ASSERT_TRUE(emwtest::WriteFile(dir / "ids.txt", text));
  struct Case
  {
    const char* what;
    std::string out;
    std::vector<std::string> options;
  };
  const Case cases[] = {{"without a key", "plain", {}},
                        {"with a key", "keyed", {"--key", "secret.key"}}};
  for (const Case& c : cases)
  {
    std::vector<std::string> args = {"embed",     "torus.stl", "--ids",  "ids.txt",
                                     "--out-dir", c.out,       "--jobs", "1"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const pid_t pid = StartCliIn(dir.Path(), args);
    ASSERT_GT(pid, 0);
    const std::string csv = dir / (c.out + "/manifest.csv");
    while (CsvRows(csv) < 2)
    {
      ASSERT_NE(waitpid(pid, nullptr, WNOHANG), pid) << c.what << ": ended before two copies";
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
    const size_t listed = CsvRows(csv);
    ASSERT_LT(listed, ids.size()) << c.what << ": the kill came after the last copy";
    EXPECT_FALSE(Has(emwtest::ReadFile(dir / (c.out + "/manifest.json")), ids[0]))
        << c.what << ": the JSON was written after the first copy";

    std::string resume = "embed torus.stl --ids ids.txt --out-dir " + c.out + " --resume";
    for (const std::string& option : c.options)
    {
      resume += " " + option;
    }
    const CommandRun resumed = emwtest::RunCli(resume, dir.Path());
    ASSERT_EQ(resumed.exitCode, 0) << c.what << ": " << resumed.err;
    // The last line may have been cut short by the kill: that copy is made again.
    EXPECT_TRUE(Has(resumed.out, "(" + std::to_string(listed) + " more were complete already)") ||
                Has(resumed.out, "(" + std::to_string(listed - 1) + " more were complete already)"))
        << c.what << ": " << listed << ": " << resumed.out;
    EXPECT_EQ(CsvRows(csv), ids.size()) << c.what;
    const nlohmann::json manifest =
        nlohmann::json::parse(emwtest::ReadFile(dir / (c.out + "/manifest.json")), nullptr, false);
    ASSERT_TRUE(manifest.is_object() && manifest["copies"].is_array()) << c.what;
    ASSERT_EQ(manifest["copies"].size(), ids.size()) << c.what;
    for (size_t i = 0; i < ids.size(); ++i)
    {
      const nlohmann::json& copy = manifest["copies"][i];
      EXPECT_EQ(copy["id"], ids[i]) << c.what;
      // The kept copies' figures come back from the CSV as they were.
      if (!c.options.empty())
      {
        EXPECT_GT(copy["displacement"].value("largest", 0.0), 0.0) << c.what << ": " << i;
      }
      else
      {
        EXPECT_FALSE(copy.contains("displacement")) << c.what;
      }
    }
  }
}

} // namespace
