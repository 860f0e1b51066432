// The SHA-256 of a copy: libsodium's digest against published vectors and against sha256sum,
// an implementation of its own, both of a file and as each writer writes one.
#include "io/Sha256Digest.h"
#include "CommandRunner.h"
#include "ModelGenerators.h"
#include "TestSupport.h"
#include "io/ModelWriting.h"
#include "io/WriterChoice.h"
#include "normals/OutputNormals.h"

#include <gtest/gtest.h>
#include <vtkPolyData.h>

#include <string>

namespace
{

using emwtest::ScratchDir;

// sha256sum's digest of the file; under Windows, without it, the file's digest.
std::string Sha256Sum(const std::string& path)
{
#if defined(_WIN32)
  return emw::Sha256OfFile(path).value_or("unreadable");
#else
  const emwtest::CommandRun r = emwtest::RunCommand("sha256sum '" + path + "'");
  return r.exitCode == 0 ? r.out.substr(0, 64) : "sha256sum failed";
#endif
}

TEST(Sha256Digest, KnownVectorsWholeAndInPieces)
{
  struct Vector
  {
    std::string bytes;
    const char* hex;
  };
  const Vector vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Vector& v : vectors)
  {
    SCOPED_TRACE(v.bytes.substr(0, 20));
    EXPECT_EQ(emw::Sha256Hex(v.bytes), v.hex);
    // Pieces that straddle the 64-byte blocks, and a second digest from the same object.
    emw::Sha256Digest digest;
    for (int round = 0; round < 2; ++round)
    {
      for (size_t at = 0, step = 1; at < v.bytes.size(); at += step, step = step * 3 % 257 + 1)
      {
        digest.Add(v.bytes.data() + at, std::min(step, v.bytes.size() - at));
      }
      EXPECT_EQ(digest.Hex(), v.hex) << "round " << round;
    }
  }
}

TEST(Sha256Digest, OfAFileAsSha256sumPrintsIt)
{
  ScratchDir dir;
  std::string bytes;
  for (int i = 0; i < 3 * (1 << 20) + 17; ++i)
  {
    bytes += static_cast<char>(i * 131 % 251);
  }
  for (const std::string& content : {std::string(), std::string("x"), bytes})
  {
    const std::string path = dir / "file.bin";
    ASSERT_TRUE(emwtest::WriteFile(path, content));
    EXPECT_EQ(emw::Sha256OfFile(path), Sha256Sum(path)) << content.size() << " bytes";
  }
  EXPECT_FALSE(emw::Sha256OfFile(dir / "missing.bin"));
}

// Copies that share their first bytes: each digest resumes from the first one's state where
// its bytes part, wherever that is (before, at and after a saved state, past the recorded
// start, at the end), and is the digest of its own bytes; a recording that never ended is not
// used.
TEST(Sha256Digest, ASharedStartGivesEachFilesOwnDigest)
{
  std::string first;
  for (int i = 0; i < 300000; ++i)
  {
    first += static_cast<char>((i * 2654435761u) >> 13);
  }
  const auto partedAt = [&](size_t at)
  {
    std::string copy = first;
    copy[at] = static_cast<char>(copy[at] ^ 0x5a);
    return copy;
  };
  const std::vector<std::string> others = {partedAt(0),
                                           partedAt(1),
                                           partedAt(65535),
                                           partedAt(65536),
                                           partedAt(65537),
                                           partedAt(131072 + 9),
                                           partedAt(199999),
                                           partedAt(200000),
                                           partedAt(250000),
                                           partedAt(299999),
                                           first,
                                           first.substr(0, 65536),
                                           first.substr(0, 1000),
                                           first.substr(0, 250000),
                                           first + "more bytes",
                                           std::string()};
  for (size_t limit : {size_t(200000), size_t(131072), size_t(1) << 20})
  {
    SCOPED_TRACE("limit " + std::to_string(limit));
    emw::SharedDigestStart shared(limit);
    {
      emw::Sha256Digest failed(&shared);
      failed.Add("not this file", 13); // ends without a digest: records nothing
    }
    const auto digestOf = [&](const std::string& bytes)
    {
      emw::Sha256Digest digest(&shared);
      for (size_t at = 0, step = 1; at < bytes.size(); at += step, step = step * 7 % 40009 + 1)
      {
        digest.Add(bytes.data() + at, std::min(step, bytes.size() - at));
      }
      return digest.Hex();
    };
    EXPECT_EQ(digestOf(first), emw::Sha256Hex(first)); // hashed whole: the record was claimed
    emw::SharedDigestStart fresh(limit);
    EXPECT_EQ(
        [&]
        {
          emw::Sha256Digest digest(&fresh);
          digest.Add(first.data(), first.size());
          return digest.Hex();
        }(),
        emw::Sha256Hex(first));
    for (size_t k = 0; k < others.size(); ++k)
    {
      emw::Sha256Digest digest(&fresh);
      for (size_t at = 0, step = 3; at < others[k].size(); at += step, step = step * 5 % 70001 + 1)
      {
        digest.Add(others[k].data() + at, std::min(step, others[k].size() - at));
      }
      EXPECT_EQ(digest.Hex(), emw::Sha256Hex(others[k])) << "file " << k;
    }
  }
}

// The digest a write hands back is the written file's, whichever writer wrote it, and a write
// that fails leaves it alone.
TEST(Sha256Digest, EveryWriterHandsBackItsFilesDigest)
{
  ScratchDir dir;
  const vtkSmartPointer<vtkPolyData> mesh = emwtest::MakeTerrainScan(120, 120);
  emw::RecomputePointNormals(mesh); // OBJ files then hold normals too
  struct Written
  {
    emw::ModelFormat format;
    bool stlBinary;
    const char* name;
  };
  for (bool vtkOnly : {false, true})
  {
    emw::UseVtkWritersOnly(vtkOnly);
    for (const Written& w : {Written{emw::ModelFormat::Ply, false, "copy.ply"},
                             Written{emw::ModelFormat::Stl, false, "copy.stl"},
                             Written{emw::ModelFormat::Stl, true, "binary.stl"},
                             Written{emw::ModelFormat::Obj, false, "copy.obj"}})
    {
      SCOPED_TRACE(std::string(w.name) + (vtkOnly ? ", VTK's writers" : ""));
      std::string sha256;
      emw::WriteOptions options;
      options.stlBinary = w.stlBinary;
      options.sha256 = &sha256;
      ASSERT_TRUE(emw::WriteModel(mesh, w.format, dir / w.name, options));
      EXPECT_EQ(sha256, Sha256Sum(dir / w.name));

      std::string untouched = "before";
      options.sha256 = &untouched;
      EXPECT_FALSE(emw::WriteModel(mesh, w.format, dir / "missing/folder/x", options));
      EXPECT_EQ(untouched, "before");
    }
  }
  emw::UseVtkWritersOnly(false);
}

} // namespace
