// Batches for distributors: labelled ID lists, file names from a template, the manifest and
// its hashes, stopping on a signal and resuming, and shards of one list.
#include "CommandRunner.h"
#include "ModelGenerators.h"
#include "SampleIds.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <vtkPolyData.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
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

// A final newline adds no empty line, and a last line without one still counts. A carriage return
// would stay at the end of its line.
std::vector<std::string> Lines(const std::string& text)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
  {
    lines.push_back(line);
  }
  return lines;
}

// count distinct IDs, seeded, none all-zero.
std::vector<std::string> MakeIds(size_t count, unsigned seed)
{
  // The standard fixes this generator's sequence for a given seed, so a test sees the same IDs on
  // every run and platform.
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
    // The set only screens out repeats; the vector keeps the order of drawing, which the tests use
    // as the order of the list.
    if (id != std::string(32, '0') && seen.insert(id).second)
    {
      ids.push_back(id);
    }
  }
  return ids;
}

// Ends every line with a newline, the last one too, so the result is a complete text file with one
// ID per line.
std::string Joined(const std::vector<std::string>& lines)
{
  std::string text;
  for (const std::string& line : lines)
  {
    text += line + "\n";
  }
  return text;
}

// The SHA-256 of a file as sha256sum, an implementation of its own, prints it.
std::string Sha256Sum(const std::string& path)
{
  // The single quotes carry blanks, commas and double quotes in a copy's name through the shell.
  // The digest is the first 64 characters of the output; the text returned on failure can't equal
  // a digest, so a comparison with it fails.
  const CommandRun r = emwtest::RunCommand("sha256sum '" + path + "'");
  return r.exitCode == 0 ? r.out.substr(0, 64) : "sha256sum failed";
}

// The fields of one CSV line, quotes undone.
std::vector<std::string> CsvFields(const std::string& line)
{
  // Starts with one empty field, so that characters always have a field to go to and a comma only
  // has to open the next one. A trailing comma therefore gives an empty last field.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i)
  {
    const char c = line[i];
    // Tested before the single quote, or a doubled quote would close and reopen the field and be
    // lost. The field "Carol, ""C"" Ltd" comes out as Carol, "C" Ltd, with its comma kept because
    // quoted is still true there.
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"')
    {
      fields.back() += '"';
      ++i;
    }
    else if (c == '"')
    {
      quoted = !quoted;
    }
    else if (c == ',' && !quoted)
    {
      fields.emplace_back();
    }
    else
    {
      fields.back() += c;
    }
  }
  return fields;
}

// The manifest's rows below its heading: file -> {label, id, sha256}.
std::map<std::string, std::vector<std::string>> ManifestRows(const std::string& csvPath)
{
  std::map<std::string, std::vector<std::string>> rows;
  const std::vector<std::string> lines = Lines(emwtest::ReadFile(csvPath));
  // These checks record a failure without leaving the function, so the code after them still has
  // to guard against an empty file and against rows of the wrong length.
  EXPECT_FALSE(lines.empty()) << csvPath;
  if (!lines.empty())
  {
    EXPECT_EQ(lines[0], "label,id,file,sha256");
  }
  for (size_t i = 1; i < lines.size(); ++i)
  {
    const std::vector<std::string> f = CsvFields(lines[i]);
    EXPECT_EQ(f.size(), 4u) << lines[i];
    if (f.size() == 4)
    {
      // Keyed by file name: two rows for one file would collapse into the later one, so the map's
      // size counts distinct files.
      rows[f[2]] = {f[0], f[1], f[3]};
    }
  }
  return rows;
}

// The grid model is generated once for the whole suite and written into a new scratch folder for
// each test, so the tests can add lists, copies and damaged files there without seeing one
// another's.
class Batch : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    model_ = new emwtest::ScratchDir;
    ASSERT_TRUE(emwtest::WriteStl(emwtest::MakeGrid(80, 80, 0.01), *model_ / "grid.stl"));
  }
  static void TearDownTestSuite()
  {
    delete model_;
    model_ = nullptr;
  }
  void SetUp() override
  {
    ASSERT_TRUE(emwtest::WriteFile(dir_ / "grid.stl", emwtest::ReadFile(*model_ / "grid.stl")));
  }
  // The tests name files in args relative to the scratch folder, and look at the results through
  // dir_ with the same relative names.
  CommandRun Run(const std::string& args) { return emwtest::RunCli(args, dir_.Path()); }

  static emwtest::ScratchDir* model_;
  emwtest::ScratchDir dir_;
};

// The static member needs this definition outside the class; the pointer is set before the suite's
// first test and cleared after its last.
emwtest::ScratchDir* Batch::model_ = nullptr;

// Follows labels from a list into file names, the CSV manifest and the JSON manifest, then checks
// the default names and a template without a label.
TEST_F(Batch, LabelsNameTheCopiesAndTheManifestHashesThem)
{
  const std::vector<std::string> ids = MakeIds(4, 1);
  // Each row separates ID and label in its own way: a comma, two blanks, a comma before a quoted
  // label, and a comma with blanks around it. The heading, the # line and the carriage returns
  // must leave no trace in the labels.
  ASSERT_TRUE(emwtest::WriteFile(dir_ / "buyers.csv", "ID,Label\r\n" + ids[0] + ",Alice Smith\r\n" +
                                                          ids[1] + "  bob\r\n# later\r\n" + ids[2] +
                                                          ",\"Carol, \"\"C\"\" Ltd\"\r\n" + ids[3] +
                                                          " , dave\r\n"));
  const CommandRun r =
      Run("embed grid.stl --ids buyers.csv --out-dir out --name '{label}-{id}.{ext}'");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The labels as they should be read, with quotes undone and blanks trimmed, in the same order as
  // ids so that one index serves both.
  const std::string labels[] = {"Alice Smith", "bob", "Carol, \"C\" Ltd", "dave"};

  const auto rows = ManifestRows(dir_ / "out/manifest.csv");
  ASSERT_EQ(rows.size(), 4u);
  const std::string json = emwtest::ReadFile(dir_ / "out/manifest.json");
  EXPECT_TRUE(Has(json, "\"model\": \"grid.stl\"")) << json;
  size_t lastAt = 0;
  for (size_t i = 0; i < ids.size(); ++i)
  {
    const std::string file = labels[i] + "-" + ids[i] + ".stl";
    const std::string path = dir_ / ("out/" + file);
    ASSERT_TRUE(emwtest::FileExists(path)) << file;
    // Each copy is what a single embed of its ID writes, and the manifest hashes that file.
    ASSERT_EQ(Run("embed grid.stl " + ids[i] + " single.stl").exitCode, 0);
    // Compared inside EXPECT_TRUE so that a mismatch reports the file's name instead of printing
    // two whole models.
    EXPECT_TRUE(emwtest::ReadFile(path) == emwtest::ReadFile(dir_ / "single.stl")) << file;
    ASSERT_EQ(rows.count(file), 1u) << file;
    EXPECT_EQ(rows.at(file), (std::vector<std::string>{labels[i], ids[i], Sha256Sum(path)}));
    // The JSON lists the same, in list order.
    std::string escaped = labels[i];
    // JSON needs a backslash before each quote. The insertion moves the quote to at + 1, so the
    // search goes on from at + 2; starting any earlier would find the same quote again and never
    // end.
    for (size_t at = escaped.find('"'); at != std::string::npos; at = escaped.find('"', at + 2))
    {
      escaped.insert(at, "\\");
    }
    // One string spans all four fields, line breaks and indentation included, so a label can't be
    // matched with another copy's hash. The label is escaped in the file name as well.
    const size_t at = json.find("\"label\": \"" + escaped + "\",\n      \"id\": \"" + ids[i] +
                                "\",\n      \"file\": \"" + escaped + "-" + ids[i] +
                                ".stl\",\n      \"sha256\": \"" + Sha256Sum(path) + "\"");
    EXPECT_NE(at, std::string::npos) << labels[i] << " in " << json;
    // Positions that keep growing show that the entries follow the list. A missing entry gives
    // npos, which would pass here, so the check above has to catch it.
    EXPECT_GT(at, lastAt);
    lastAt = at;
  }

  // The default names are today's, {id} and {name} and {ext} as given.
  ASSERT_EQ(Run("embed grid.stl --ids buyers.csv --out-dir plain").exitCode, 0);
  ASSERT_EQ(
      Run("embed grid.stl --ids buyers.csv --out-dir named --name 'x_{id}_{name}.{ext}'").exitCode,
      0);
  for (const std::string& id : ids)
  {
    EXPECT_TRUE(emwtest::FileExists(dir_ / ("plain/grid-" + id + ".stl")));
    EXPECT_TRUE(emwtest::FileExists(dir_ / ("named/x_" + id + "_grid.stl")));
  }
  EXPECT_EQ(ManifestRows(dir_ / "plain/manifest.csv").at("grid-" + ids[0] + ".stl")[0],
            "Alice Smith");
  // A label that could not name a file is kept where no file is named after it.
  ASSERT_TRUE(emwtest::WriteFile(dir_ / "slash.txt", ids[0] + " Smith/Jones\n"));
  ASSERT_EQ(Run("embed grid.stl --ids slash.txt --out-dir slash").exitCode, 0);
  EXPECT_EQ(ManifestRows(dir_ / "slash/manifest.csv").at("grid-" + ids[0] + ".stl")[0],
            "Smith/Jones");
}

// Every case must end with exit code 2, say what is wrong, and leave no output folder behind.
TEST_F(Batch, NamesThatCannotWorkAreRefusedBeforeAnythingIsWritten)
{
  const std::vector<std::string> ids = MakeIds(3, 2);
  struct Case
  {
    // In order: the case's description for failure messages, the contents of the list file, the
    // --name template, and a part of the expected error text.
    std::string what, list, name, says;
  };
  const Case cases[] = {
      {"a label with a slash", ids[0] + " a/b\n", "{label}.{ext}",
       "list.txt:1: the label \"a/b\" names a file"},
      {"a label of two dots", ids[0] + ",..\n", "{label}.{ext}",
       "list.txt:1: the label \"..\" names a file"},
      {"an unlabelled ID under {label}", ids[0] + " a\n" + ids[1] + "\n", "{label}.{ext}",
       "list.txt:2 has no label, which --name {label}.{ext} needs"},
      {"one name for every copy", ids[0] + "\n" + ids[1] + "\n", "{name}.{ext}",
       "the copies for lines 1 and 2 of list.txt would both be named grid.stl"},
      {"two equal labels", ids[0] + " a\n" + ids[1] + " b\n" + ids[2] + " a\n", "{label}.{ext}",
       "lines 1 and 3 of list.txt would both be named a.stl"},
      {"an unknown field", ids[0] + "\n", "{buyer}.{ext}", "not {buyer}"},
      {"a folder in the name", ids[0] + "\n", "sub/{id}.{ext}", "it cannot hold / or \\"},
  };
  for (const Case& c : cases)
  {
    ASSERT_TRUE(emwtest::WriteFile(dir_ / "list.txt", c.list));
    const CommandRun r = Run("embed grid.stl --ids list.txt --out-dir out --name '" + c.name + "'");
    EXPECT_EQ(r.exitCode, 2) << c.what;
    EXPECT_TRUE(Has(r.err, c.says)) << c.what << ": " << r.err;
    // All cases share this folder name, so a folder made by one case would also fail the cases
    // after it.
    EXPECT_FALSE(emwtest::FileExists(dir_ / "out")) << c.what;
  }
}

// The command started in dir with its output into files; the parent keeps its pid.
pid_t StartCli(const std::string& dir, const std::vector<std::string>& args)
{
  // Forks and executes the program directly, with no shell in between, so the pid is the program's
  // own and a signal sent to it arrives there. A failed fork returns -1, which callers check for;
  // otherwise the caller has to wait for the child.
  const pid_t pid = fork();
  if (pid == 0)
  {
    if (chdir(dir.c_str()) != 0)
    {
      // _exit skips the exit handlers and buffered output the child inherited from the test
      // program. 126 stands for a folder that could not be entered, and 127 below for a program
      // that could not be started.
      _exit(126);
    }
    // Opened after the change of folder, so both files land in dir. They are truncated, so a
    // second start in the same folder leaves only its own output.
    const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    std::string program = emwtest::CliPath();
    argv.push_back(program.data());
    // execv takes pointers to writable characters, so the arguments are copied. The copies and
    // program must stay unchanged until the call, since argv points into them.
    std::vector<std::string> copies(args);
    for (std::string& arg : copies)
    {
      argv.push_back(arg.data());
    }
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// Interrupts a batch, checks that what it left is consistent, then damages one copy and resumes.
// Each signal gets its own output folder, so the second round starts from nothing.
TEST_F(Batch, ASignalStopsBetweenCopiesAndResumeFinishesTheBatch)
{
  const std::vector<std::string> ids = MakeIds(40, 3);
  ASSERT_TRUE(emwtest::WriteFile(dir_ / "ids.txt", Joined(ids)));
  for (const int signal : {SIGINT, SIGTERM})
  {
    SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
    const std::string out = signal == SIGINT ? "int" : "term";
    const pid_t pid = StartCli(
        dir_.Path(), {"embed", "grid.stl", "--ids", "ids.txt", "--out-dir", out, "--jobs", "1"});
    ASSERT_GT(pid, 0);
    // The signal comes once the first copy is listed, while the others are being made (one at a
    // time, so that copies side by side cannot all finish before it arrives).
    const std::string manifest = dir_ / (out + "/manifest.csv");
    // Two lines are the heading and the first copy's row.
    while (Lines(emwtest::ReadFile(manifest)).size() < 2)
    {
      // With WNOHANG the call returns 0 while the child runs and its pid once it has ended.
      // Without this check a batch that failed early would leave the loop waiting forever.
      if (waitpid(pid, nullptr, WNOHANG) == pid)
      {
        FAIL() << "the batch ended before its first copy: "
               << emwtest::ReadFile(dir_ / "stderr.txt");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(kill(pid, signal), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The program has to catch the signal and exit by itself; being killed by it would fail here.
    // The codes expected are 128 + 2 = 130 for SIGINT and 128 + 15 = 143 for SIGTERM.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    const std::string err = emwtest::ReadFile(dir_ / "stderr.txt");
    EXPECT_TRUE(Has(err, "run the same command with --resume")) << err;

    // Nothing but complete copies and the manifests, and the manifest lists every copy there.
    const auto rows = ManifestRows(manifest);
    size_t copies = 0;
    for (const std::string& name : emwtest::ListDir(dir_ / out))
    {
      if (name == "manifest.csv" || name == "manifest.json")
      {
        continue;
      }
      ++copies;
      // An assertion rather than an expectation, because rows.at below would throw for a name that
      // is not listed.
      ASSERT_EQ(rows.count(name), 1u) << name << " is not listed (a temporary file?)";
      EXPECT_EQ(rows.at(name)[2], Sha256Sum(dir_ / (out + "/" + name))) << name;
    }
    // Every file was found among the rows above, so equal counts also mean that no row names a
    // file that is absent.
    EXPECT_EQ(copies, rows.size());
    EXPECT_GE(copies, 1u);
    EXPECT_LT(copies, ids.size()) << "the signal came after the last copy";
    // The copies made are the first ones of the list.
    for (size_t i = 0; i < copies; ++i)
    {
      EXPECT_EQ(rows.count("grid-" + ids[i] + ".stl"), 1u) << i;
    }

    // A copy changed since is made again; the others listed are kept.
    const std::string changed = dir_ / (out + "/grid-" + ids[0] + ".stl");
    // The file keeps its name and its row in the manifest, but its contents no longer match the
    // hash recorded there; a check for existence alone would miss it.
    ASSERT_TRUE(emwtest::WriteFile(changed, "solid damaged\nendsolid\n"));
    const CommandRun resumed = Run("embed grid.stl --ids ids.txt --out-dir " + out + " --resume");
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
    // Written are the copies never made plus the damaged one: after 5 copies that is 40 - 5 + 1 =
    // 36, with 4 kept.
    EXPECT_TRUE(Has(resumed.out, "wrote " + std::to_string(ids.size() - copies + 1) + " copies"))
        << resumed.out;
    // When the signal came right after the first copy, the changed one, none was complete.
    const std::string kept = copies > 1
                                 ? "(" + std::to_string(copies - 1) + " more were complete already)"
                                 : "more were complete already";
    EXPECT_EQ(Has(resumed.out, kept), copies > 1) << resumed.out;
    const auto all = ManifestRows(manifest);
    ASSERT_EQ(all.size(), ids.size());
    for (const std::string& id : ids)
    {
      const std::string name = "grid-" + id + ".stl";
      ASSERT_EQ(all.count(name), 1u) << name;
      EXPECT_EQ(all.at(name)[2], Sha256Sum(dir_ / (out + "/" + name))) << name;
    }
    ASSERT_EQ(Run("embed grid.stl " + ids[0] + " single.stl").exitCode, 0);
    // A matching hash only shows that file and manifest agree; this shows that the damaged copy
    // again holds what a single embed writes.
    EXPECT_TRUE(emwtest::ReadFile(changed) == emwtest::ReadFile(dir_ / "single.stl"));
    // The copies plus manifest.csv and manifest.json, so nothing temporary is left either.
    EXPECT_EQ(emwtest::ListDir(dir_ / out).size(), ids.size() + 2);

    // A second resume finds every copy complete and must still succeed.
    const CommandRun again = Run("embed grid.stl --ids ids.txt --out-dir " + out + " --resume");
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(Has(again.out, "all " + std::to_string(ids.size()) + " copies")) << again.out;
  }
}

// Whether a name in dir is a temporary: the library's beside a model, or the manifest's.
bool HoldsATemporary(const std::string& dir)
{
  for (const std::string& name : emwtest::ListDir(dir))
  {
    if (Has(name, ".emwtmp-") || Has(name, ".part"))
    {
      return true;
    }
  }
  return false;
}

// Signals the program while a temporary file is visible, for a single embed and for a batch, and
// expects the file to be gone once the program has exited.
TEST_F(Batch, StoppingAtOnceRemovesTheFileBeingWritten)
{
  // A model big enough for its copy to be caught while it is being written.
  ASSERT_TRUE(emwtest::WriteStl(emwtest::MakeBumpyTorus(300, 150), dir_ / "big.stl"));
  const std::vector<std::string> ids = MakeIds(5, 5);
  ASSERT_TRUE(emwtest::WriteFile(dir_ / "ids.txt", Joined(ids)));
  // The single embed writes into a folder that is made here; the batch is given its folder through
  // --out-dir.
  ASSERT_EQ(mkdir((dir_ / "single").c_str(), 0755), 0);
  struct Case
  {
    std::string what, folder;
    std::vector<std::string> args;
    std::vector<int> signals; // sent while a temporary is there
  };
  const Case cases[] = {
      {"a single embed, at the first signal",
       "single",
       {"embed", "big.stl", ids[0], "single/out.stl"},
       {SIGINT}},
      {"a batch, at the second signal",
       "batch",
       {"embed", "big.stl", "--ids", "ids.txt", "--out-dir", "batch"},
       {SIGINT, SIGTERM}},
  };
  for (const Case& c : cases)
  {
    const pid_t pid = StartCli(dir_.Path(), c.args);
    ASSERT_GT(pid, 0);
    const std::string folder = dir_ / c.folder;
    while (!HoldsATemporary(folder))
    {
      // Also ends the wait when the program finished too quickly for a temporary to be seen, which
      // would otherwise loop forever.
      ASSERT_NE(waitpid(pid, nullptr, WNOHANG), pid)
          << c.what << ": ended before a temporary was seen";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Sent back to back without waiting. The batch gets two different signals because two pending
    // ones of the same kind can merge into one, and the program would then see only the first.
    for (const int signal : c.signals)
    {
      ASSERT_EQ(kill(pid, signal), 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << c.what << ": ended by signal " << WTERMSIG(status);
    // Pending signals may be taken in either order; the one taken last decides the code.
    EXPECT_TRUE(WEXITSTATUS(status) == 128 + SIGINT ||
                (c.signals.size() > 1 && WEXITSTATUS(status) == 128 + SIGTERM))
        << c.what << ": " << WEXITSTATUS(status);
    // Checked only after the child has been waited for, so no cleanup can still be under way.
    EXPECT_FALSE(HoldsATemporary(folder)) << c.what;
  }
  // What the batch's manifest lists (if a copy was complete before) is complete, and
  // --resume makes the rest.
  if (emwtest::FileExists(dir_ / "batch/manifest.csv"))
  {
    for (const auto& [name, row] : ManifestRows(dir_ / "batch/manifest.csv"))
    {
      EXPECT_EQ(row[2], Sha256Sum(dir_ / ("batch/" + name))) << name;
    }
  }
  // Works from whatever the stop left behind, from no copy at all to several, and must end with
  // all 5 listed.
  const CommandRun resumed = Run("embed big.stl --ids ids.txt --out-dir batch --resume");
  EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
  EXPECT_EQ(ManifestRows(dir_ / "batch/manifest.csv").size(), ids.size());
}

// A run killed outright (SIGKILL) cannot clean up: the temporary it was writing stays, under a
// name that says it is ours, and the next run into that folder (a --resume of the batch, another
// single embed) removes it.
TEST_F(Batch, TheNextRunRemovesWhatAKilledRunLeft)
{
  ASSERT_TRUE(emwtest::WriteStl(emwtest::MakeBumpyTorus(300, 150), dir_ / "big.stl"));
  const std::vector<std::string> ids = MakeIds(3, 8);
  ASSERT_TRUE(emwtest::WriteFile(dir_ / "ids.txt", Joined(ids)));
  ASSERT_EQ(mkdir((dir_ / "single").c_str(), 0755), 0);
  struct Case
  {
    std::string what, folder;
    std::vector<std::string> args;
    std::string next;
  };
  const Case cases[] = {
      {"a single embed",
       "single",
       {"embed", "big.stl", ids[0], "single/out.stl"},
       "embed big.stl " + ids[1] + " single/other.stl"},
      {"a batch",
       "batch",
       {"embed", "big.stl", "--ids", "ids.txt", "--out-dir", "batch"},
       "embed big.stl --ids ids.txt --out-dir batch --resume"},
  };
  for (const Case& c : cases)
  {
    const std::string folder = dir_ / c.folder;
    // Killed while a temporary is there (tried again should the run finish in between).
    bool left = false;
    for (int attempt = 0; attempt < 5 && !left; ++attempt)
    {
      const pid_t pid = StartCli(dir_.Path(), c.args);
      ASSERT_GT(pid, 0);
      bool ended = false;
      while (!HoldsATemporary(folder) && !ended)
      {
        ended = waitpid(pid, nullptr, WNOHANG) == pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (!ended)
      {
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
      }
      left = HoldsATemporary(folder);
    }
    ASSERT_TRUE(left) << c.what << ": no run was killed while writing";
    const CommandRun next = Run(c.next);
    EXPECT_EQ(next.exitCode, 0) << c.what << ": " << next.err;
    EXPECT_FALSE(HoldsATemporary(folder)) << c.what;
  }
  EXPECT_EQ(ManifestRows(dir_ / "batch/manifest.csv").size(), ids.size());
  // A manifest's temporary left by a hard stop goes with a --resume that has nothing to make.
  const std::string leftManifest = dir_ / "batch/.manifest.csv.emwtmp-0123456789abcdef";
  ASSERT_TRUE(emwtest::WriteFile(leftManifest, "label,id,file,sha256\n"));
  const CommandRun done = Run("embed big.stl --ids ids.txt --out-dir batch --resume");
  EXPECT_EQ(done.exitCode, 0) << done.err;
  EXPECT_FALSE(emwtest::FileExists(leftManifest));
}

// A disk that fills up during a batch: whatever copy or manifest line the space ran out on, the
// manifest lists exactly the copies in place, each with its hash, and the message counts them.
// The disk is a small tmpfs mounted in a mount namespace of the command's own (root only).
TEST_F(Batch, AfterAFullDiskTheManifestListsExactlyTheCopiesInPlace)
{
  ASSERT_EQ(mkdir((dir_ / "disk").c_str(), 0755), 0);
  const std::string mount = "unshare -m sh -c 'mount -t tmpfs -o size=";
  if (emwtest::RunCommand(mount + "64k tmpfs disk'", dir_.Path()).exitCode != 0)
  {
    GTEST_SKIP() << "no tmpfs of a given size can be mounted here (root in a mount namespace)";
  }
  const std::vector<std::string> ids = MakeIds(4, 11);
  ASSERT_TRUE(emwtest::WriteFile(dir_ / "ids.txt", Joined(ids)));
  ASSERT_TRUE(emwtest::WriteFile(dir_ / "one.txt", ids[0] + "\n"));
  ASSERT_EQ(Run("embed grid.stl --ids one.txt --out-dir probe").exitCode, 0);
  const size_t copy = emwtest::ReadFile(dir_ / ("probe/grid-" + ids[0] + ".stl")).size();
  ASSERT_GT(copy, 0u);
  int runs = 0;
  for (const size_t copies : {size_t(3), size_t(4)})
  {
    for (const long extra : {-4, 0, 4, 8, 12})
    {
      // The space runs out within the last copy, just after it, or within the manifest.
      const long kib = static_cast<long>((copies * copy) / 1024) + extra;
      const std::string kept = "kept-" + std::to_string(kib);
      const CommandRun run = emwtest::RunCommand(
          mount + std::to_string(kib) + "k tmpfs disk && \"" + emwtest::CliPath() +
              "\" embed grid.stl --ids ids.txt --out-dir disk/out --jobs 1; echo $? > " + kept +
              ".rc; cp -a disk/out " + kept + "'",
          dir_.Path());
      SCOPED_TRACE(std::to_string(kib) + " KiB: " + run.err);
      ASSERT_TRUE(emwtest::FileExists(dir_ / kept)) << run.out;
      ++runs;
      std::map<std::string, std::string> inPlace; // copy -> its hash
      for (const std::string& name : emwtest::ListDir(dir_ / kept))
      {
        EXPECT_EQ(name.find(".emwtmp-"), std::string::npos) << name;
        if (name.rfind("grid-", 0) == 0)
        {
          inPlace[name] = Sha256Sum(dir_ / (kept + "/" + name));
        }
      }
      std::map<std::string, std::string> listed;
      if (emwtest::FileExists(dir_ / (kept + "/manifest.csv")))
      {
        for (const auto& [name, row] : ManifestRows(dir_ / (kept + "/manifest.csv")))
        {
          listed[name] = row[2];
        }
      }
      EXPECT_EQ(listed, inPlace);
      // The JSON, when there, lists the same copies (a trace reads it).
      if (emwtest::FileExists(dir_ / (kept + "/manifest.json")))
      {
        const std::string json = emwtest::ReadFile(dir_ / (kept + "/manifest.json"));
        for (const std::string& id : ids)
        {
          const std::string name = "grid-" + id + ".stl";
          EXPECT_EQ(Has(json, "\"" + name + "\""), inPlace.count(name) == 1) << name;
        }
      }
      const std::string rc = emwtest::ReadFile(dir_ / (kept + ".rc"));
      if (rc != "0\n")
      {
        EXPECT_TRUE(Has(run.err, std::to_string(inPlace.size()) + " of 4 copies written"));
      }
    }
  }
  EXPECT_EQ(runs, 10);
}

// The rows of a CSV text as a spreadsheet reads them (RFC 4180): a quoted field may hold commas,
// quotes (doubled), CR and LF; a row ends at an LF outside quotes.
std::vector<std::vector<std::string>> SpreadsheetRows(const std::string& text)
{
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row(1);
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i)
  {
    const char c = text[i];
    if (quoted && c == '"' && i + 1 < text.size() && text[i + 1] == '"')
    {
      row.back() += '"';
      ++i;
    }
    else if (c == '"')
    {
      quoted = !quoted;
    }
    else if (!quoted && c == ',')
    {
      row.emplace_back();
    }
    else if (!quoted && (c == '\n' || c == '\r'))
    {
      if (c == '\n')
      {
        rows.push_back(row);
        row.assign(1, std::string());
      }
      else if (i + 1 >= text.size() || text[i + 1] != '\n')
      {
        rows.push_back(row); // a bare CR ends a row too, for a spreadsheet
        row.assign(1, std::string());
      }
    }
    else
    {
      row.back() += c;
    }
  }
  return rows;
}

// Labels are the recipients' text: in the CSV manifest none breaks a row or runs as a formula
// in a spreadsheet (a leading apostrophe, as OWASP recommends), and a --resume reads them back.
TEST_F(Batch, ManifestLabelsNeitherBreakRowsNorRunAsFormulas)
{
  const std::vector<std::string> ids = MakeIds(8, 21);
  const std::vector<std::string> labels = {"=HYPERLINK(\"http://x.invalid\",\"open\")",
                                           "+1",
                                           "-1+2",
                                           "@SUM(A1)",
                                           "la\rbel",
                                           "'quoted",
                                           "say \"hi\", twice",
                                           "plain"};
  std::string list;
  for (size_t i = 0; i < ids.size(); ++i)
  {
    list += ids[i] + " " + labels[i] + "\n";
  }
  ASSERT_TRUE(emwtest::WriteFile(dir_ / "ids.txt", list));
  const CommandRun run = Run("embed grid.stl --ids ids.txt --out-dir out");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::vector<std::string>> rows =
      SpreadsheetRows(emwtest::ReadFile(dir_ / "out/manifest.csv"));
  ASSERT_EQ(rows.size(), ids.size() + 1) << "one heading and one row per copy";
  for (size_t i = 0; i < ids.size(); ++i)
  {
    const std::vector<std::string>& row = rows[i + 1];
    ASSERT_EQ(row.size(), 4u) << labels[i];
    const bool runs = std::string("=+-@'").find(labels[i][0]) != std::string::npos;
    EXPECT_EQ(row[0], (runs ? "'" : "") + labels[i]);
    EXPECT_EQ(row[1], ids[i]);
    EXPECT_EQ(row[3], Sha256Sum(dir_ / ("out/" + row[2])));
  }
  const CommandRun again = Run("embed grid.stl --ids ids.txt --out-dir out --resume");
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_TRUE(Has(again.out, "all " + std::to_string(ids.size()) + " copies")) << again.out;
}

// Runs the three shards one after another into one folder and checks that together they cover the
// list once, then tries malformed shard values.
TEST_F(Batch, ShardsPartitionTheList)
{
  const std::vector<std::string> ids = MakeIds(7, 4);
  ASSERT_TRUE(emwtest::WriteFile(dir_ / "ids.txt", Joined(ids)));
  // 7 IDs in 3 shards: 2, 2 and 3 consecutive IDs, all into one folder.
  const size_t sizes[] = {2, 2, 3};
  // Carried on from shard to shard rather than reset, so each shard must begin at the ID after the
  // previous one's last: 0, then 2, then 4.
  size_t next = 0;
  for (int k = 1; k <= 3; ++k)
  {
    const CommandRun r =
        Run("embed grid.stl --ids ids.txt --out-dir out --shard " + std::to_string(k) + "/3");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Each shard writes a manifest under its own name, such as manifest-1-of-3.csv, so that shards
    // sharing a folder don't overwrite one another's.
    const auto rows = ManifestRows(dir_ / ("out/manifest-" + std::to_string(k) + "-of-3.csv"));
    EXPECT_EQ(rows.size(), sizes[k - 1]);
    for (size_t i = 0; i < sizes[k - 1]; ++i, ++next)
    {
      EXPECT_EQ(rows.count("grid-" + ids[next] + ".stl"), 1u) << "shard " << k << " lacks " << next;
    }
  }
  EXPECT_EQ(next, ids.size());
  // Each manifest is a CSV and a JSON file, so 7 copies and 6 manifest files make 13 entries.
  EXPECT_EQ(emwtest::ListDir(dir_ / "out").size(), ids.size() + 6) << "each ID once, 3 manifests";
  EXPECT_FALSE(emwtest::FileExists(dir_ / "out/manifest.csv"));

  // In turn: a shard below 1, one above N, no slash, no shards at all, letters, a second slash and
  // a negative number. None may create the output folder.
  for (const char* bad : {"0/3", "4/3", "3", "1/0", "a/b", "1/2/3", "-1/3"})
  {
    const CommandRun r =
        Run("embed grid.stl --ids ids.txt --out-dir bad --shard " + std::string(bad));
    EXPECT_EQ(r.exitCode, 2) << bad;
    EXPECT_TRUE(Has(r.err, "--shard takes K/N")) << bad << ": " << r.err;
    EXPECT_FALSE(emwtest::FileExists(dir_ / "bad")) << bad;
  }
}

} // namespace
