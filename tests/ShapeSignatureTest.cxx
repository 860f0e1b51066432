// Finding a suspect's original among 1000 models by its shape signature, through the edits a
// leaker makes; the signature's invariances, its determinism across threads and its text form.
#include "tracing/ShapeSignature.h"

#include "EditAttacks.h"
#include "MeshAttacks.h"
#include "ModelGenerators.h"

#include <gtest/gtest.h>

#include <vtkPolyData.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{

using Mesh = vtkSmartPointer<vtkPolyData>;

// Seeds 0 to 999 make the models, and a model's seed is also its index in Signatures(), so RankOf
// can compare an entry of the ranking with a model number directly.
constexpr unsigned kModels = 1000;
// How many of the best candidates the trace aligns against (kShapeCandidates): every attack of
// the leak table must leave the right model among them.
constexpr size_t kCandidates = emw::kShapeCandidates;

// The 1000 models' signatures, computed on 8 threads (each model's on one), once.
const std::vector<emw::ShapeSignature>& Signatures()
{
  // A function-local static is built on the first call only; later calls return the same vector,
  // so the models are signed once however many ranks are taken.
  static const std::vector<emw::ShapeSignature> signatures = []
  {
    const auto start = std::chrono::steady_clock::now();
    // Sized before the threads start: each worker then writes to elements of its own, with no lock
    // and no reallocation under another worker.
    std::vector<emw::ShapeSignature> out(kModels);
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < 8; ++w)
    {
      // The worker number is captured by value because the loop changes w while earlier threads
      // may still be starting; out is shared by reference and outlives them through the joins
      // below.
      workers.emplace_back(
          [&out, w]
          {
            // Striding by 8 gives each worker 125 models and no index to two of them: worker 3
            // signs 3, 11, 19 and so on up to 995.
            for (unsigned i = w; i < kModels; i += 8)
            {
              out[i] = emw::ComputeShapeSignature(emwtest::MakeVariedModel(i));
            }
          });
    }
    // The results may be read only after every join, and destroying a thread that is still
    // joinable would end the program.
    for (std::thread& t : workers)
    {
      t.join();
    }
    std::printf("shape signature: %u models made and signed on 8 threads in %.2f s\n", kModels,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return out;
  }();
  return signatures;
}

// Ranks count from 1, so the best candidate has rank 1. A model that the order leaves out gets one
// place past its end, for example 1001 when 1000 others are listed.
size_t RankOf(const emw::ShapeSignature& suspect, size_t model)
{
  const std::vector<size_t> order = emw::RankByShape(suspect, Signatures());
  for (size_t i = 0; i < order.size(); ++i)
  {
    if (order[i] == model)
    {
      return i + 1;
    }
  }
  return order.size() + 1;
}

struct Attack
{
  const char* name;
  std::function<Mesh(vtkPolyData*)> apply;
  // Rows that give only a name and an edit get false here, so an attack is required unless its row
  // says otherwise.
  bool beyond = false; // not required: measured and printed (docs/shape-signature.md)
};

TEST(ShapeSignatureTest, FindsTheOriginalAmong1000ModelsAfterEachAttack)
{
  // The leak table's edits (decimate-quadric-N keeps N % of the triangles), under its names;
  // the rows marked beyond are printed and not required.
  const std::vector<Attack> attacks = {
      {"similarity", [](vtkPolyData* m) { return emwtools::TransformBySimilarity(m); }},
      {"renumber+shuffle", [](vtkPolyData* m)
       { return emwtools::ShuffleTriangles(emwtools::RenumberPoints(m, 5), 6); }},
      {"decimate-quadric-90", [](vtkPolyData* m) { return emwtools::DecimateQuadric(m, 90.0); }},
      {"decimate-quadric-70", [](vtkPolyData* m) { return emwtools::DecimateQuadric(m, 70.0); }},
      {"decimate-quadric-50", [](vtkPolyData* m) { return emwtools::DecimateQuadric(m, 50.0); }},
      {"decimate-quadric-10", [](vtkPolyData* m) { return emwtools::DecimateQuadric(m, 10.0); },
       true},
      {"smooth-3", [](vtkPolyData* m) { return emwtools::SmoothLaplacian(m, 3); }},
      {"smooth-10", [](vtkPolyData* m) { return emwtools::SmoothLaplacian(m, 10); }},
      {"taubin", [](vtkPolyData* m) { return emwtools::SmoothTaubin(m); }},
      {"noise-0.1", [](vtkPolyData* m) { return emwtools::AddUniformNoise(m, 0.1, 3); }},
      {"noise-0.3", [](vtkPolyData* m) { return emwtools::AddUniformNoise(m, 0.3, 4); }},
      {"noise-0.5", [](vtkPolyData* m) { return emwtools::AddUniformNoise(m, 0.5, 4); }},
      {"crop-lower", [](vtkPolyData* m) { return emwtools::CropHalf(m, true); }},
      {"crop-upper", [](vtkPolyData* m) { return emwtools::CropHalf(m, false); }},
      {"quadric-70+noise-0.1+sim",
       [](vtkPolyData* m)
       {
         // The noise goes on before the decimation; the similarity, the renumbering and the
         // shuffle then follow, from the innermost call outwards. The smart pointer keeps the
         // decimated mesh alive for the calls that take it.
         Mesh d = emwtools::DecimateQuadric(emwtools::AddUniformNoise(m, 0.1, 8), 70.0);
         return emwtools::ShuffleTriangles(
             emwtools::RenumberPoints(emwtools::TransformBySimilarity(d), 9), 10);
       }},
      {
          "smooth-3+crop-lower",
          [](vtkPolyData* m) { return emwtools::CropHalf(emwtools::SmoothLaplacian(m, 3), true); },
      },
  };
  // Two models of each family (the seed modulo 4 picks it), spread over the 1000.
  const std::vector<unsigned> models = {4, 137, 250, 401, 598, 703, 862, 999};

  Signatures(); // made before the table is printed
  std::printf("shape signature: rank of the right model among %u\n%-27s", kModels, "attack");
  for (unsigned m : models)
  {
    std::printf(" %5u", m);
  }
  std::printf("\n");
  size_t worst = 0;
  std::vector<std::string> misses;
  for (const Attack& attack : attacks)
  {
    // The star is joined to the name before padding, so that both fit in the 27-character column
    // and the ranks stay aligned with the header.
    std::printf("%-27s", (std::string(attack.name) + (attack.beyond ? " *" : "")).c_str());
    for (unsigned m : models)
    {
      const Mesh original = emwtest::MakeVariedModel(m);
      const Mesh attacked = attack.apply(original);
      ASSERT_NE(attacked, nullptr);
      const size_t rank = RankOf(emw::ComputeShapeSignature(attacked), m);
      std::printf(" %5zu", rank);
      // Rows marked beyond leave the worst rank as it was, to match what the closing line says of
      // it.
      worst = attack.beyond ? worst : std::max(worst, rank);
      // A rank equal to kCandidates still passes, being the last place the trace tries. Misses are
      // collected and reported after the table, so that failure messages do not break up its rows.
      if (!attack.beyond && rank > kCandidates)
      {
        misses.push_back(std::string(attack.name) + ", model " + std::to_string(m) + ": rank " +
                         std::to_string(rank));
      }
    }
    std::printf("\n");
  }
  std::printf("worst rank %zu without the rows marked * (the trace tries the best %zu)\n", worst,
              kCandidates);
  for (const std::string& miss : misses)
  {
    // A non-fatal failure for each miss, so one run lists them all.
    ADD_FAILURE() << miss;
  }
}

TEST(ShapeSignatureTest, SameUnderSimilarityAndRenumberingAndTheSameOnEveryThread)
{
  const Mesh model = emwtest::MakeVariedModel(21);
  // The clock starts after the model is made: only the signing is timed.
  const auto start = std::chrono::steady_clock::now();
  const emw::ShapeSignature signature = emw::ComputeShapeSignature(model);
  const auto signed_ = std::chrono::steady_clock::now();
  std::printf("shape signature: one of %lld points in %.1f ms\n",
              static_cast<long long>(model->GetNumberOfPoints()),
              1e3 * std::chrono::duration<double>(signed_ - start).count());
  ASSERT_TRUE(signature.valid);
  // The same model's signature computed on another thread.
  emw::ShapeSignature elsewhere;
  // The thread makes the model again from its seed, so the comparison covers the generator as well
  // as the signature. Joining before the comparison makes the result visible here.
  std::thread signer([&] { elsewhere = emw::ComputeShapeSignature(emwtest::MakeVariedModel(21)); });
  signer.join();
  // Exact equality, not a small distance: a single differing bit in a value would fail.
  EXPECT_EQ(signature.values, elsewhere.values);

  // Renumbering and reordering the same triangles samples the same points.
  const Mesh renumbered = emwtools::ShuffleTriangles(emwtools::RenumberPoints(model, 1), 2);
  const Mesh rotated = emwtools::RandomCornerRotation(renumbered, 3);
  const emw::ShapeSignature same = emw::ComputeShapeSignature(rotated);
  // The triangles now come in another order and with other point numbers, so a small distance is
  // allowed where the thread check above allowed none.
  EXPECT_LT(emw::ShapeSignatureDistance(same, signature), 1e-4);

  // A similarity moves the samples with the surface; only rounding differs.
  const emw::ShapeSignature moved =
      emw::ComputeShapeSignature(emwtools::TransformBySimilarity(model));
  // Twenty times the tolerance for renumbering, since here the coordinates themselves change.
  EXPECT_LT(emw::ShapeSignatureDistance(moved, signature), 2e-3);

  // Another model is far further away than either.
  const double other = emw::ShapeSignatureDistance(
      emw::ComputeShapeSignature(emwtest::MakeVariedModel(25)), signature);
  // The limit is relative to the moved copy's distance: if that were 0.001, the other model would
  // have to be more than 0.01 away. Seeds 21 and 25 leave the same remainder modulo 4.
  EXPECT_GT(other, 10 * emw::ShapeSignatureDistance(moved, signature));
}

TEST(ShapeSignatureTest, TextFormRoundTripsAndRefusesWhatIsNotASignature)
{
  const emw::ShapeSignature signature = emw::ComputeShapeSignature(emwtest::MakeVariedModel(7));
  const std::string text = emw::EncodeShapeSignature(signature);
  emw::ShapeSignature back;
  ASSERT_TRUE(emw::DecodeShapeSignature(text, back));
  EXPECT_TRUE(back.valid);
  // Exact equality again: the text must carry enough digits to restore each value without loss.
  EXPECT_EQ(back.values, signature.values);

  // In turn: nothing, half the text, one value too many, a trailing blank, a letter in place of
  // the first character, and a last value that is not a number.
  for (const std::string& bad :
       {std::string(), text.substr(0, text.size() / 2), text + " 0.5", text + " ",
        "x" + text.substr(1), text.substr(0, text.rfind(' ')) + " nan"})
  {
    // Each refusal starts from a filled signature, so a decoder that stored some values before it
    // met the error would show in the comparison below.
    emw::ShapeSignature untouched = signature;
    EXPECT_FALSE(emw::DecodeShapeSignature(bad, untouched)) << bad.substr(0, 40);
    EXPECT_EQ(untouched.values, signature.values);
  }
}

TEST(ShapeSignatureTest, MeshWithoutAreaHasNoSignature)
{
  const Mesh empty = Mesh::New();
  EXPECT_FALSE(emw::ComputeShapeSignature(empty).valid);
  EXPECT_FALSE(emw::ComputeShapeSignature(nullptr).valid);
  const emw::ShapeSignature valid = emw::ComputeShapeSignature(emwtest::MakeVariedModel(0));
  // A signature that was never computed is infinitely far from a valid one, not at distance zero,
  // so it cannot pass for a match.
  EXPECT_EQ(emw::ShapeSignatureDistance(emw::ShapeSignature{}, valid),
            std::numeric_limits<double>::infinity());
}

} // namespace
