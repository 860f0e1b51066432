// `emwatermark serve` started for real on a free loopback port: downloads side by side (each a
// fresh ID, recorded, carrying its ID), and the requests it refuses, after which the register
// is as it was.
#include "CommandRunner.h"
#include "ModelGenerators.h"
#include "TestSupport.h"

#include "Register.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <vtkPolyData.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

namespace
{

const char* const kToken = "a-token-of-the-tests-0123456789";

std::string Sha256Sum(const std::string& path)
{
  const emwtest::CommandRun r = emwtest::RunCommand("sha256sum '" + path + "'");
  return r.exitCode == 0 ? r.out.substr(0, 64) : "sha256sum failed";
}

class Service : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_EQ(mkdir((dir_ / "models").c_str(), 0755), 0);
    ASSERT_TRUE(emwtest::WriteStl(emwtest::MakeGrid(80, 80, 0.01), dir_ / "models/grid.stl"));
    ASSERT_TRUE(
        emwtest::WriteFile(dir_ / "outside.stl", emwtest::ReadFile(dir_ / "models/grid.stl")));
    ASSERT_TRUE(emwtest::WriteFile(dir_ / "token", std::string(kToken) + "\n"));
    Start();
  }
  void TearDown() override { Stop(); }

  void Start()
  {
    port_ = 0;
    unlink((dir_ / "serve.out").c_str()); // the last server's port is not this one's
    pid_ = fork();
    if (pid_ == 0)
    {
      const int out = open((dir_ / "serve.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open((dir_ / "serve.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(err, 2);
      std::string program = emwtest::CliPath();
      const std::string registry = dir_ / "register.db", models = dir_ / "models",
                        token = dir_ / "token";
      std::vector<std::string> args = {program,    "serve",      "--registry",   registry,
                                       "--models", models,       "--token-file", token,
                                       "--listen", "127.0.0.1:0"};
      args.insert(args.end(), extra_.begin(), extra_.end());
      std::vector<char*> argv;
      for (std::string& arg : args)
      {
        argv.push_back(arg.data());
      }
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    ASSERT_GT(pid_, 0);
    // The first line names the port it took.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const std::string prefix = "listening on http://127.0.0.1:";
    while (port_ == 0)
    {
      const std::string out = emwtest::ReadFile(dir_ / "serve.out");
      if (out.rfind(prefix, 0) == 0 && out.find('\n') != std::string::npos)
      {
        port_ = std::stoi(out.substr(prefix.size()));
        break;
      }
      ASSERT_NE(waitpid(pid_, nullptr, WNOHANG), pid_)
          << "serve ended: " << emwtest::ReadFile(dir_ / "serve.err");
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "serve never listened";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  void Stop()
  {
    if (pid_ > 0)
    {
      kill(pid_, SIGTERM);
      int status = 0;
      ASSERT_EQ(waitpid(pid_, &status, 0), pid_);
      pid_ = -1;
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << status << ": " << emwtest::ReadFile(dir_ / "serve.err");
    }
  }

  httplib::Client Client() const
  {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(120, 0);
    return client;
  }
  httplib::Headers Auth(const std::string& token = kToken) const
  {
    return {{"Authorization", "Bearer " + token}};
  }
  std::vector<emreg::CopyRecord> Recorded()
  {
    std::string error;
    const auto reg = emreg::OpenRegister(dir_ / "register.db", error);
    EXPECT_TRUE(reg) << error;
    return reg ? reg->CopiesOf(Sha256Sum(dir_ / "models/grid.stl"), error)
               : std::vector<emreg::CopyRecord>();
  }
  size_t RecordedCopies() { return Recorded().size(); }
  std::string Download(const std::string& label)
  {
    const nlohmann::json body = {{"model", "grid.stl"}, {"label", label}};
    const auto answer = Client().Post("/copies", Auth(), body.dump(), "application/json");
    EXPECT_TRUE(answer && answer->status == 200) << label;
    return answer ? answer->get_header_value("X-Emwatermark-Id") : "";
  }

  emwtest::ScratchDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::vector<std::string> extra_; // more of serve's options
};

TEST_F(Service, DownloadsSideBySideGetFreshRecordedIdsThatVerify)
{
  ASSERT_EQ(Client().Get("/health")->status, 200);
  constexpr int kThreads = 6, kEach = 2;
  struct Download
  {
    int status = 0;
    std::string id, sha256, bytes, label;
  };
  std::vector<Download> downloads(kThreads * kEach);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
  {
    threads.emplace_back(
        [&, t]()
        {
          httplib::Client client = Client();
          for (int k = 0; k < kEach; ++k)
          {
            Download& d = downloads[t * kEach + k];
            d.label = "buyer " + std::to_string(t) + "-" + std::to_string(k);
            const nlohmann::json body = {{"model", "grid.stl"}, {"label", d.label}};
            const auto answer = client.Post("/copies", Auth(), body.dump(), "application/json");
            if (answer)
            {
              d.status = answer->status;
              d.id = answer->get_header_value("X-Emwatermark-Id");
              d.sha256 = answer->get_header_value("X-Emwatermark-Sha256");
              d.bytes = answer->body;
            }
          }
        });
  }
  for (std::thread& thread : threads)
  {
    thread.join();
  }
  std::set<std::string> ids;
  for (size_t i = 0; i < downloads.size(); ++i)
  {
    const Download& d = downloads[i];
    ASSERT_EQ(d.status, 200) << d.label << ": " << d.bytes.substr(0, 200);
    ASSERT_EQ(d.id.size(), 32u) << d.label;
    EXPECT_NE(d.id, std::string(32, '0'));
    EXPECT_TRUE(ids.insert(d.id).second) << d.id << " handed out twice";
    const std::string file = dir_ / ("copy-" + std::to_string(i) + ".stl");
    ASSERT_TRUE(emwtest::WriteFile(file, d.bytes));
    EXPECT_EQ(Sha256Sum(file), d.sha256) << d.label;
    const emwtest::CommandRun verified = emwtest::RunCli("verify '" + file + "' " + d.id);
    EXPECT_EQ(verified.exitCode, 0) << d.label << ": " << verified.out << verified.err;
  }
  // The bytes are those of embed with the same ID.
  const emwtest::CommandRun single = emwtest::RunCli(
      "embed --quiet models/grid.stl " + downloads[0].id + " single.stl", dir_.Path());
  ASSERT_EQ(single.exitCode, 0) << single.err;
  EXPECT_TRUE(emwtest::ReadFile(dir_ / "single.stl") == downloads[0].bytes);

  const auto listed = Client().Get("/copies?model=grid.stl", Auth());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->status, 200);
  const nlohmann::json copies = nlohmann::json::parse(listed->body);
  ASSERT_EQ(copies.size(), downloads.size());
  for (const nlohmann::json& copy : copies)
  {
    const auto match = std::find_if(downloads.begin(), downloads.end(),
                                    [&](const Download& d) { return d.id == copy["id"]; });
    ASSERT_NE(match, downloads.end()) << copy.dump();
    EXPECT_EQ(copy["label"], match->label);
    EXPECT_EQ(copy["sha256"], match->sha256);
    EXPECT_EQ(copy["model"], "grid.stl");
  }
  const auto models = Client().Get("/models", Auth());
  ASSERT_TRUE(models);
  const nlohmann::json modelList = nlohmann::json::parse(models->body);
  ASSERT_EQ(modelList.size(), 1u) << models->body;
  EXPECT_EQ(modelList[0]["name"], "grid.stl");
  EXPECT_EQ(modelList[0]["registered"], true);
  EXPECT_EQ(RecordedCopies(), downloads.size());
}

TEST_F(Service, RefusedRequestsLeaveTheRegisterAsItWas)
{
  const nlohmann::json good = {{"model", "grid.stl"}, {"label", "alice"}};
  ASSERT_EQ(Client().Post("/copies", Auth(), good.dump(), "application/json")->status, 200);
  struct Case
  {
    const char* what;
    std::string method, path, body;
    httplib::Headers headers;
    int status;
  };
  const std::string huge(1 << 21, 'x');
  const Case cases[] = {
      {"no token", "POST", "/copies", good.dump(), {}, 401},
      {"a wrong token", "POST", "/copies", good.dump(), Auth("not-the-token-0123456789"), 401},
      {"a wrong token's prefix", "GET", "/copies?model=grid.stl", "",
       Auth(std::string(kToken) + "x"), 401},
      {"a model outside the folder", "POST", "/copies",
       nlohmann::json({{"model", "../outside.stl"}, {"label", "bob"}}).dump(), Auth(), 400},
      {"a model in a subfolder", "POST", "/copies",
       nlohmann::json({{"model", "models/grid.stl"}}).dump(), Auth(), 400},
      {"a model that is not there", "POST", "/copies",
       nlohmann::json({{"model", "missing.stl"}}).dump(), Auth(), 404},
      {"a label with ../", "POST", "/copies",
       nlohmann::json({{"model", "grid.stl"}, {"label", "../../etc"}}).dump(), Auth(), 400},
      {"a body that is not JSON", "POST", "/copies", "model=grid.stl", Auth(), 400},
      {"a huge upload", "POST", "/copies", huge, Auth(), 413},
      {"a listing outside the folder", "GET", "/copies?model=..%2Foutside.stl", "", Auth(), 400},
  };
  for (const Case& c : cases)
  {
    httplib::Client client = Client();
    const auto answer = c.method == "POST"
                            ? client.Post(c.path.c_str(), c.headers, c.body, "application/json")
                            : client.Get(c.path.c_str(), c.headers);
    ASSERT_TRUE(answer) << c.what << ": " << httplib::to_string(answer.error());
    EXPECT_EQ(answer->status, c.status) << c.what << ": " << answer->body;
    const nlohmann::json error = nlohmann::json::parse(answer->body, nullptr, false);
    EXPECT_TRUE(error.is_object() && error.contains("error") && error["error"].is_string())
        << c.what << ": " << answer->body;
    EXPECT_TRUE(answer->get_header_value("X-Emwatermark-Id").empty()) << c.what;
  }
  EXPECT_EQ(RecordedCopies(), 1u);
  EXPECT_EQ(Client().Get("/health")->status, 200);
}

// A client gone before its copy came leaves the ID recorded as issued (the copy is recorded
// before it is sent); the register goes on after a restart, and no ID comes twice.
TEST_F(Service, AnAbandonedDownloadStaysIssuedAndARestartGoesOn)
{
  const std::string first = Download("alice");
  {
    httplib::Client impatient("127.0.0.1", port_);
    impatient.set_read_timeout(0, 1000); // a millisecond: gone before the copy is made
    const nlohmann::json body = {{"model", "grid.stl"}, {"label", "gone"}};
    const auto answer = impatient.Post("/copies", Auth(), body.dump(), "application/json");
    EXPECT_FALSE(answer) << "the copy came within a millisecond";
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (RecordedCopies() < 2 && std::chrono::steady_clock::now() < deadline)
  {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Stop();
  Start();
  const std::string after = Download("bob");
  std::map<std::string, std::string> labels;
  for (const emreg::CopyRecord& copy : Recorded())
  {
    labels[copy.label] = copy.id;
    EXPECT_EQ(copy.file, "served: grid.stl");
  }
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(labels["alice"], first);
  EXPECT_EQ(labels["bob"], after);
  EXPECT_EQ(labels["gone"].size(), 32u);
  EXPECT_EQ(std::set<std::string>({labels["alice"], labels["bob"], labels["gone"]}).size(), 3u);
}

// With a key, every copy also carries the geometric layer, as embed --key makes it, and the
// register names the key by its identifier.
TEST_F(Service, WithAKeyTheCopiesAreThoseOfEmbedWithTheKey)
{
  const emwtest::CommandRun made = emwtest::RunCli("key new secret.key", dir_.Path());
  ASSERT_EQ(made.exitCode, 0) << made.err;
  Stop();
  extra_ = {"--key", dir_ / "secret.key", "--strength", "4e-4"};
  Start();
  const nlohmann::json body = {{"model", "grid.stl"}, {"label", "alice"}};
  const auto answer = Client().Post("/copies", Auth(), body.dump(), "application/json");
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 200) << answer->body;
  const std::string id = answer->get_header_value("X-Emwatermark-Id");
  const emwtest::CommandRun single = emwtest::RunCli(
      "embed --quiet --key secret.key --strength 4e-4 models/grid.stl " + id + " single.stl",
      dir_.Path());
  ASSERT_EQ(single.exitCode, 0) << single.err;
  EXPECT_TRUE(emwtest::ReadFile(dir_ / "single.stl") == answer->body);
  const std::vector<emreg::CopyRecord> copies = Recorded();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].keyIdentifier.size(), 16u);
  EXPECT_NE(made.out.find(copies[0].keyIdentifier), std::string::npos) << made.out;
  ASSERT_TRUE(copies[0].batchStrength);
  EXPECT_EQ(*copies[0].batchStrength, 4e-4);
}

} // namespace
