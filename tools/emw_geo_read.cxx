// Reads the geometric layer of a suspect copy against its original, for the measurements of
// docs/fingerprint.md: the issued ID's statistic beside those of IDs that were never issued.
//   emw_geo_read ORIGINAL SUSPECT KEYFILE ID [UNISSUED]
#include "fingerprint/FingerprintReading.h"
#include "io/ModelFormat.h"
#include "io/ModelReading.h"
#include "tracing/Alignment.h"
#include "tracing/OriginalLayout.h"

#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <random>

int main(int argc, char** argv)
{
  if (argc < 5)
  {
    std::cerr << "usage: emw_geo_read ORIGINAL SUSPECT KEYFILE ID [UNISSUED]\n";
    return 2;
  }
  const std::string originalPath = argv[1], suspectPath = argv[2];
  const int unissued = argc > 5 ? std::atoi(argv[5]) : 1000;
  std::string error;
  const auto key = emw::ReadKeyFile(argv[3], error);
  const auto digest = emw::ModelFileDigest(originalPath);
  const auto of = emw::FormatFromPath(originalPath), sf = emw::FormatFromPath(suspectPath);
  if (!key || !digest || !of || !sf)
  {
    std::cerr << "emw_geo_read: cannot read the key or the models " << error << "\n";
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  emw::CleanModel original = emw::ReadCleanModel(originalPath, *of);
  emw::CleanModel suspect = emw::ReadCleanModel(suspectPath, *sf);
  const emw::OriginalLayout layout = emw::ComputeOriginalLayout(original.mesh);
  const auto laidOut = std::chrono::steady_clock::now();
  const std::vector<emw::Alignment> fits =
      emw::AlignmentCandidates(suspect.mesh, layout.mesh, layout.medianEdge, 1);
  if (fits.empty())
  {
    std::cerr << "emw_geo_read: no alignment\n";
    return 1;
  }
  vtkPoints* points = suspect.mesh->GetPoints();
  for (vtkIdType i = 0; i < points->GetNumberOfPoints(); ++i)
  {
    double x[3];
    points->GetPoint(i, x);
    const auto y = fits.front().transform.Apply(x);
    points->SetPoint(i, y.data());
  }
  points->Modified();
  const auto aligned = std::chrono::steady_clock::now();
  std::vector<std::string> ids{argv[4]};
  std::mt19937 gen(7);
  for (int i = 0; i < unissued; ++i)
  {
    std::string id;
    for (int c = 0; c < 32; ++c)
      id += (gen() & 1) ? '1' : '0';
    ids.push_back(id);
  }
  const emw::GeometricLayerReading r =
      emw::ReadGeometricLayer(layout, suspect.mesh, *key, *digest, ids);
  const auto read = std::chrono::steady_clock::now();
  double top = -1e300, sum = 0, sum2 = 0;
  for (size_t i = 1; i < r.ids.size(); ++i)
  {
    top = std::max(top, r.ids[i].statistic);
    sum += r.ids[i].statistic;
    sum2 += r.ids[i].statistic * r.ids[i].statistic;
  }
  const double m = unissued > 0 ? sum / unissued : 0;
  const double sd = unissued > 1 ? std::sqrt(std::max(0.0, sum2 / unissued - m * m)) : 0;
  const auto secs = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
  std::cout << "T=" << r.ids[0].statistic << " p=" << r.ids[0].probability
            << " coefficients=" << r.coefficientCount << " sampled=" << r.sampledPoints << "/"
            << r.originalPoints << " residual=" << r.residualSpread
            << " coefRms=" << r.coefficientRms << " shift=" << r.refinementShift
            << " turn=" << r.refinementTurn << " | unissued max T=" << top << " mean=" << m
            << " sd=" << sd << " | fit rms=" << fits.front().rmsResidual / layout.medianEdge
            << " edges | layout " << secs(start, laidOut) << " s, align " << secs(laidOut, aligned)
            << " s, read " << secs(aligned, read) << " s\n";
  return 0;
}
