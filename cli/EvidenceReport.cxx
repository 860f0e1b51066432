/*
 * Builds one self-contained HTML page from a finished trace and returns it as text.
 * EvidenceReportHtml picks the ID the page is about, then appends the sections in reading order to
 * a single stream; the probabilities come ready from the trace result and are only formatted here.
 * Pictures are inline SVG: PicturePoints samples a mesh, the samples go into Dots layers, and
 * ThreeViews draws the layers within one shared Box. Names, paths and labels pass through
 * HtmlEscape on their way to the page, either by Row or directly.
 */
#include "EvidenceReport.h"

#include "WatermarkLayout.h"
#include "code/HammingCode.h"
#include "platform/TextEncoding.h"

#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

namespace emcli
{
namespace
{

using Point = std::array<double, 3>;

// Formats numbers for the tables as well as for SVG attributes. NaN and infinity come out as a
// dash. The format must take exactly one double, and text longer than 63 characters is cut. With
// the default format 0.0123456 becomes 0.01235.
std::string Figure(double value, const char* format = "%.4g")
{
  if (!std::isfinite(value))
  {
    return "-";
  }
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A picture's points: at most `limit` of the mesh's, picked by a large prime stride modulo the
// count (an even stride would pick whole rows of a regular grid), moved by the transform.
std::vector<Point> PicturePoints(vtkPolyData* mesh, const emw::SimilarityTransform* move,
                                 size_t limit)
{
  std::vector<Point> out;
  // A null mesh, or one without points, gives an empty layer, so the report can still be built
  // when a mesh is absent.
  if (mesh == nullptr || mesh->GetPoints() == nullptr)
  {
    return out;
  }
  const vtkIdType n = mesh->GetNumberOfPoints();
  const vtkIdType count = std::min<vtkIdType>(n, static_cast<vtkIdType>(limit));
  for (vtkIdType j = 0; j < count; ++j)
  {
    double x[3];
    // A mesh within the limit is taken whole and in order. Otherwise, with n = 7000, j = 0, 1, 2
    // pick points 0, 6003 and 5006, and no point repeats unless n is a multiple of the prime. With
    // the limit of 1500 used below, the product stays under 1.5e9 and fits a 32-bit vtkIdType as
    // well.
    mesh->GetPoint(count == n ? j : (j * 1000003) % n, x);
    out.push_back(move ? move->Apply(x) : Point{x[0], x[1], x[2]});
  }
  return out;
}

// One layer of circles, drawn as a group with a common opacity. ProjectionSvg falls back to the
// first colour and the first radius for points that have none of their own, so neither vector may
// be empty once there are points.
struct Dots
{
  std::vector<Point> points;
  std::vector<std::string> colours; // one per point, or one for all
  std::vector<double> radii;        // likewise
  double opacity = 1.0;
};

// Axis-aligned bounds that start inside out, with low at the largest double and high at the most
// negative one, so the first Add sets both corners without a special case.
struct Box
{
  Point low{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
            std::numeric_limits<double>::max()};
  Point high{-std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
             -std::numeric_limits<double>::max()};
  void Add(const Point& p)
  {
    for (size_t k = 0; k < 3; ++k)
    {
      low[k] = std::min(low[k], p[k]);
      high[k] = std::max(high[k], p[k]);
    }
  }
  // Add updates the three axes together, so looking at x alone is enough to tell an untouched box.
  bool Empty() const { return low[0] > high[0]; }
};

const char* const kAxisNames[3] = {"x", "y", "z"};

// One orthographic view (axis a to the right, axis b up) of the layers, in the box's frame.
std::string ProjectionSvg(const std::vector<Dots>& layers, const Box& box, size_t a, size_t b,
                          const std::string& title)
{
  const double width = 340.0;
  const double height = 300.0;
  const double margin = 18.0;
  std::ostringstream svg;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" viewBox=\"0 0 " << width << " " << height << "\" role=\"img\"><title>"
      << HtmlEscape(title) << "</title>"
      << "<rect x=\"0\" y=\"0\" width=\"" << width << "\" height=\"" << height
      << "\" fill=\"#fbfbfd\" stroke=\"#c8c8d0\"/>";
  if (!box.Empty())
  {
    // The tiny floor avoids a division by zero for a flat mesh. Its ratio then becomes huge, and
    // the minimum below takes the scale from the other axis.
    const double spanA = std::max(box.high[a] - box.low[a], 1e-300);
    const double spanB = std::max(box.high[b] - box.low[b], 1e-300);
    // One scale serves both axes, so shapes keep their proportions. A box 2 wide and 1 high gives
    // min(304 / 2, 250 / 1) = 152; the two offsets then centre the drawing in the space left over.
    const double scale = std::min((width - 2 * margin) / spanA, (height - 2 * margin - 14) / spanB);
    const double offA = margin + 0.5 * ((width - 2 * margin) - scale * spanA);
    const double offB = margin + 14 + 0.5 * ((height - 2 * margin - 14) - scale * spanB);
    for (const Dots& layer : layers)
    {
      svg << "<g fill-opacity=\"" << Figure(layer.opacity, "%.2f") << "\">";
      for (size_t i = 0; i < layer.points.size(); ++i)
      {
        const Point& p = layer.points[i];
        const double x = offA + scale * (p[a] - box.low[a]);
        // SVG's y grows downward, hence the subtraction from the height. The added 14 cancels the
        // 14 inside offB: when the box fills the height, offB is 32, so its low edge lands at 300
        // - 32 + 14 = 282 and its high edge at 282 - 250 = 32, below the title text at 16.
        const double y = height - (offB + scale * (p[b] - box.low[b])) + 14;
        const std::string& colour =
            layer.colours.size() > i ? layer.colours[i] : layer.colours.front();
        const double r = layer.radii.size() > i ? layer.radii[i] : layer.radii.front();
        svg << "<circle cx=\"" << Figure(x, "%.1f") << "\" cy=\"" << Figure(y, "%.1f") << "\" r=\""
            << Figure(r, "%.1f") << "\" fill=\"" << colour << "\"/>";
      }
      svg << "</g>";
    }
  }
  svg << "<text x=\"8\" y=\"16\" font-size=\"12\" fill=\"#333\">" << HtmlEscape(title) << " ("
      << kAxisNames[a] << " right, " << kAxisNames[b] << " up)</text></svg>";
  return svg.str();
}

// The views share the box, but each derives its scale from its own two axes, so lengths cannot be
// compared between neighbouring pictures when the box is not a cube.
std::string ThreeViews(const std::vector<Dots>& layers, const Box& box, const std::string& title)
{
  return "<div class=\"views\">" + ProjectionSvg(layers, box, 0, 1, title + ", top") +
         ProjectionSvg(layers, box, 0, 2, title + ", front") +
         ProjectionSvg(layers, box, 1, 2, title + ", side") + "</div>";
}

// The corner orders' votes per codeword character: agreeing with the reported ID's codeword up
// (green), against it down (red).
std::string GroupVotesSvg(const emw::TraceVotes& votes, const std::string& codeword)
{
  const size_t n = votes.groups.size();
  const double width = 1040.0;
  const double height = 220.0;
  const double mid = 110.0;
  // Starting at 1 keeps the divisions below defined when no group received a vote. Because both
  // counts of each group enter the maximum, the longest bar is 90 units at most and fits the 110
  // on either side of the middle line.
  long most = 1;
  for (const auto& g : votes.groups)
  {
    most = std::max<long>(most, std::max<long>(g.zeros, g.ones));
  }
  std::ostringstream svg;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" viewBox=\"0 0 " << width << " " << height
      << "\" role=\"img\"><title>votes per group</title><rect x=\"0\" y=\"0\" width=\"" << width
      << "\" height=\"" << height << "\" fill=\"#fbfbfd\" stroke=\"#c8c8d0\"/>"
      << "<line x1=\"0\" y1=\"" << mid << "\" x2=\"" << width << "\" y2=\"" << mid
      << "\" stroke=\"#888\"/>";
  const double slot = n > 0 ? (width - 20.0) / static_cast<double>(n) : 0.0;
  for (size_t i = 0; i < n; ++i)
  {
    // Decides which count is the agreeing one. With ones = 30, zeros = 10, most = 40 and a
    // codeword bit of 1, the green bar is 67.5 high and the red one 22.5; with a bit of 0 they
    // swap. A group past the codeword's end is treated as bit 0 and gets no label.
    const bool one = i < codeword.size() && codeword[i] == '1';
    const long agree = one ? votes.groups[i].ones : votes.groups[i].zeros;
    const long against = one ? votes.groups[i].zeros : votes.groups[i].ones;
    // The bar fills the middle 70 % of its slot. With 51 groups a slot is 20 units wide, so the
    // bar starts 3 units in and is 14 wide.
    const double x = 10.0 + slot * static_cast<double>(i) + 0.15 * slot;
    const double up = 90.0 * static_cast<double>(agree) / static_cast<double>(most);
    const double down = 90.0 * static_cast<double>(against) / static_cast<double>(most);
    svg << "<rect x=\"" << Figure(x, "%.1f") << "\" y=\"" << Figure(mid - up, "%.1f")
        << "\" width=\"" << Figure(0.7 * slot, "%.1f") << "\" height=\"" << Figure(up, "%.1f")
        << "\" fill=\"#2e8b57\"/><rect x=\"" << Figure(x, "%.1f") << "\" y=\"" << mid
        << "\" width=\"" << Figure(0.7 * slot, "%.1f") << "\" height=\"" << Figure(down, "%.1f")
        << "\" fill=\"#c0392b\"/>";
    if (i < codeword.size())
    {
      svg << "<text x=\"" << Figure(x + 0.35 * slot, "%.1f") << "\" y=\"" << height - 4
          << "\" font-size=\"9\" text-anchor=\"middle\" fill=\"#555\">" << codeword[i] << "</text>";
    }
  }
  svg << "</svg>";
  return svg.str();
}

// Embedded in the page so that the report needs no second file. The class names here are repeated
// in the markup written below, so a rename has to be made in both places.
const char* const kStyle =
    "body{font-family:DejaVu Sans,Verdana,sans-serif;margin:24px;color:#1d1d28;background:#fff}"
    "h1{font-size:22px;margin:0 0 12px}h2{font-size:17px;margin:22px 0 8px;border-bottom:1px "
    "solid #dde}table{border-collapse:collapse;margin:6px 0}td,th{border:1px solid #dde;"
    "padding:3px 8px;text-align:left;font-size:13px;vertical-align:top}th{background:#f2f2f7}"
    ".verdict{font-size:20px;padding:14px;border-radius:6px;margin:10px 0}"
    ".identified{background:#e3f4e8;border:2px solid #2e8b57}"
    ".not-identified{background:#f7efe0;border:2px solid #b9770e}"
    ".views svg{margin:4px}.mono{font-family:DejaVu Sans Mono,monospace;font-size:12px;"
    "word-break:break-all}p.assume{font-size:13px;color:#444;max-width:1040px}"
    ".legend span{display:inline-block;width:12px;height:12px;margin:0 4px 0 12px;"
    "vertical-align:middle}";

// Escapes both cells itself, so callers hand in plain text. Text that was already escaped, or an
// HTML entity, would show up literally in the table.
void Row(std::ostringstream& html, const std::string& name, const std::string& value,
         bool mono = false)
{
  html << "<tr><th>" << HtmlEscape(name) << "</th><td" << (mono ? " class=\"mono\"" : "") << ">"
       << HtmlEscape(value) << "</td></tr>";
}

// Returns unescaped text, with the bare ID standing in when there is no label. Callers pass the
// result through HtmlEscape or Row exactly once.
std::string Recipient(const emw::IssuedId& id)
{
  return id.label.empty() ? id.id : id.label + " (" + id.id + ")";
}

} // namespace

// Works byte by byte, which leaves multi-byte UTF-8 characters whole, since their bytes are all
// 0x80 or above and match none of the cases. Both kinds of quote are replaced too, so the result
// also fits inside an attribute value. Applying it twice would escape the ampersands of the first
// pass again.
std::string HtmlEscape(const std::string& text)
{
  // Invalid UTF-8 becomes replacement characters first, so the page is valid text.
  const std::string utf8 = emw::Utf8FromUtf16(emw::Utf16FromUtf8(text));
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8)
  {
    switch (c)
    {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&#39;";
      break;
    default:
      // Where char is signed, bytes from 0x80 up would compare as negative without the cast, and
      // non-ASCII letters would turn into spaces. Newline and tab are kept; other control
      // characters, carriage return among them, become a space.
      if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t')
      {
        out += ' ';
      }
      else
      {
        out += c;
      }
    }
  }
  return out;
}

std::string ProbabilityInWords(double probability)
{
  // The negated comparison also catches NaN, which would slip past a plain test for 0.5 or more
  // and reach the division.
  if (!(probability < 0.5))
  {
    return "1 in 2 or more: no evidence";
  }
  // Zero has to leave here, before the reciprocal is taken.
  if (probability <= 0.0)
  {
    return "smaller than any number this program can write";
  }
  // Odds below a million are written out and larger ones get two significant digits: 0.001 gives
  // "about 1 in 1000", 1e-9 gives "about 1 in 1e+09".
  return "about 1 in " + Figure(1.0 / probability, 1.0 / probability < 1e6 ? "%.0f" : "%.2g");
}

// The trace result refers to IDs by index, so ids must be the list the trace ran on, in the same
// order. It must not be empty either, because one entry is read even when nobody is named. Either
// mesh may be null, which only leaves its points out of the pictures. The marks are drawn as
// given, so they must already be in the original's coordinates.
std::string EvidenceReportHtml(const EvidenceFacts& facts, const emw::TraceResult& r,
                               const std::vector<emw::IssuedId>& ids, vtkPolyData* suspect,
                               vtkPolyData* original, const std::vector<Point>& marks)
{
  const bool identified = !r.accused.empty();
  // The ID the report is about: the first one named, else the corner orders' best candidate.
  size_t reported = r.accusation.best.index;
  const emw::CandidateScore* score = &r.accusation.best;
  if (identified)
  {
    // The first ID named may owe its place to the geometric layer and so differ from the corner
    // orders' best. The score has to move along with the index, or the corner-order section would
    // set one ID's votes beside another ID's codeword. The pointer refers into r, so nothing is
    // copied.
    reported = r.accused.front().index;
    for (const emw::CandidateScore& s : r.accusation.scores)
    {
      if (s.index == reported)
      {
        score = &s;
      }
    }
  }
  const emw::IssuedId& id = ids[reported];
  const std::string model = facts.modelName.empty() ? facts.originalPath : facts.modelName;

  std::ostringstream html;
  html << "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
       << "<meta name=\"viewport\" content=\"width=device-width\">"
       << "<title>Evidence report: " << HtmlEscape(facts.suspectPath) << "</title><style>" << kStyle
       << "</style></head><body>";
  html << "<h1>Evidence report: which recipient a leaked model was issued to</h1>";
  html << "<div id=\"verdict\" class=\"verdict " << (identified ? "identified" : "not-identified")
       << "\">";
  if (identified)
  {
    html << "<b>Identified.</b> The suspect is a copy of <b>" << HtmlEscape(model)
         << "</b> issued to <b>" << HtmlEscape(Recipient(id)) << "</b>.";
  }
  else
  {
    html << "<b>Not identified.</b> Nobody is named: no issued ID of <b>" << HtmlEscape(model)
         << "</b> reaches the threshold. The closest was " << HtmlEscape(Recipient(id)) << ".";
  }
  html << "</div>";
  if (identified)
  {
    // The verdict speaks of the first named ID only; any further ones appear in the table that
    // follows.
    const emw::AccusedId& a = r.accused.front();
    html << "<p>The chance that a copy carrying none of the issued IDs would show evidence this "
            "strong: <b>"
         << HtmlEscape(ProbabilityInWords(a.probability)) << "</b> (false-accusation probability "
         << Figure(a.probability, "%.3g") << ", threshold " << Figure(facts.threshold, "%.3g")
         << ", named by the " << (a.byGeometricLayer ? "geometric layer" : "corner orders")
         << ").</p>";
  }
  else
  {
    html << "<p>The best candidate's false-accusation probability is "
         << Figure(score->falseAccusationProbability, "%.3g") << " ("
         << HtmlEscape(ProbabilityInWords(score->falseAccusationProbability))
         << "), above the threshold " << Figure(facts.threshold, "%.3g") << ".</p>";
  }

  html << "<h2>Named recipients</h2><table><tr><th>recipient</th><th>ID</th><th>combined "
          "probability</th><th>corner orders</th><th>geometric layer</th><th>named by</th></tr>";
  for (const emw::AccusedId& a : r.accused)
  {
    html << "<tr><td>" << HtmlEscape(ids[a.index].label) << "</td><td class=\"mono\">"
         << HtmlEscape(ids[a.index].id) << "</td><td>" << Figure(a.probability, "%.3g")
         << "</td><td>" << Figure(a.cornerOrderProbability, "%.3g") << "</td><td>"
         << Figure(a.geometricProbability, "%.3g") << "</td><td>"
         << (a.byGeometricLayer ? "geometric layer" : "corner orders") << "</td></tr>";
  }
  if (r.accused.empty())
  {
    // The column span has to match the number of headings above.
    html << "<tr><td colspan=\"6\">nobody</td></tr>";
  }
  html << "</table>";

  // The section is left out when there are no candidates. Rows keep the order of the list, and the
  // text promises nearest first, so the caller must supply it sorted by distance.
  if (!facts.shapeCandidates.empty())
  {
    html << "<h2>Which model it is</h2><p class=\"assume\">The suspect's shape signature "
            "(distances between surface samples, distances to the centroid, angles, principal "
            "spreads; its halves for a crop) against every registered original's, nearest "
            "first; the trace aligned it to these candidates.</p><table><tr><th>model</th>"
            "<th>shape distance</th></tr>";
    for (const auto& [name, distance] : facts.shapeCandidates)
    {
      html << "<tr><td>" << HtmlEscape(name) << "</td><td>" << Figure(distance, "%.4g")
           << "</td></tr>";
    }
    html << "</table>";
  }

  html << "<h2>Files</h2><table>";
  Row(html, "suspect", facts.suspectPath);
  Row(html, "suspect SHA-256", facts.suspectSha256, true);
  Row(html, "original", facts.originalPath);
  if (!facts.modelName.empty())
  {
    Row(html, "registered model", facts.modelName);
  }
  Row(html, "original SHA-256", facts.originalSha256, true);
  // An empty identifier is how the caller says that no key was used. Only the identifier is
  // printed, which lets the report be passed on without disclosing the key.
  Row(html, "fingerprint key",
      facts.keyIdentifier.empty() ? std::string("none (the geometric layer was not read)")
                                  : "identifier " + facts.keyIdentifier + " (never the key)");
  Row(html, "issued IDs", std::to_string(ids.size()));
  Row(html, "program", "emwatermark " + facts.version);
  Row(html, "time (UTC)", facts.time);
  html << "</table>";

  // The same transform is printed in this table and applied to the suspect's points below, so the
  // figures describe exactly the overlay that the reader sees.
  const emw::SimilarityTransform& t = r.alignment.transform;
  html << "<h2>Alignment</h2><p class=\"assume\">The suspect was brought onto the original by a "
          "similarity transform found from the points' positions alone (x in the suspect lands "
          "at scale &middot; R &middot; x + t).</p><table>";
  Row(html, "scale", Figure(t.scale, "%.6g"));
  std::string rotation;
  for (size_t i = 0; i < 3; ++i)
  {
    rotation += (i ? "; " : "") + Figure(t.rotation[i][0], "%.5f") + " " +
                Figure(t.rotation[i][1], "%.5f") + " " + Figure(t.rotation[i][2], "%.5f");
  }
  Row(html, "rotation R (rows)", rotation, true);
  Row(html, "translation t",
      Figure(t.translation[0], "%.6g") + " " + Figure(t.translation[1], "%.6g") + " " +
          Figure(t.translation[2], "%.6g"),
      true);
  Row(html, "RMS residual (original's units)", Figure(r.alignment.rmsResidual));
  Row(html, "suspect points on the original",
      Figure(100.0 * r.alignment.inlierShare, "%.1f") + " % (within " +
          Figure(r.alignment.inlierDistance) + ")");
  Row(html, "alignments tried", std::to_string(r.votes.alignmentsTried));
  html << "</table>";

  // Both clouds widen the box, so parts of the suspect that stick out beyond the original stay in
  // view. The suspect's points must be transformed first, since the box and the pictures are in
  // the original's coordinates. The mark and bump pictures reuse this box, which lets a place be
  // compared from one picture to the next.
  Box box;
  const std::vector<Point> originalPoints = PicturePoints(original, nullptr, 1500);
  const std::vector<Point> suspectPoints = PicturePoints(suspect, &t, 1500);
  for (const Point& p : originalPoints)
  {
    box.Add(p);
  }
  for (const Point& p : suspectPoints)
  {
    box.Add(p);
  }
  html << "<p class=\"legend\"><span style=\"background:#8a8fa8\"></span>original's points"
          "<span style=\"background:#d35400\"></span>suspect's points after the alignment</p>";
  // Layers are painted in the order given. The suspect's dots come second and are smaller, so an
  // original point underneath still shows as a rim where the two coincide.
  html << ThreeViews({Dots{originalPoints, {"#8a8fa8"}, {1.6}, 0.55},
                      Dots{suspectPoints, {"#d35400"}, {1.1}, 0.75}},
                     box, "suspect over original");

  // Encoded again from the reported ID's text. Character i of the codeword is set against vote
  // group i in the chart below, so the chart depends on both using the same order.
  const std::string codeword = emw::EncodeHamming(id.id, emw::kWatermarkLength);
  html << "<h2>Corner-order layer</h2><table>";
  Row(html, "false-accusation probability", Figure(score->falseAccusationProbability, "%.3g"));
  Row(html, "votes agreeing",
      std::to_string(score->agreeing) + " of " + std::to_string(score->votes) + " (" +
          Figure(100.0 * score->agreement, "%.1f") + " %)");
  Row(html, "another codeword's chance", Figure(score->otherCodewordChance, "%.3g"));
  Row(html, "an unrelated order's chance", Figure(score->unrelatedOrderChance, "%.3g"));
  Row(html, "groups clearly against, uncertain",
      std::to_string(score->contradictingGroups.size()) + ", " +
          std::to_string(score->uncertainGroups.size()));
  Row(html, "marks", std::to_string(r.markCount));
  Row(html, "triangles found",
      std::to_string(r.votes.matchedTriangles) + " of " + std::to_string(r.layoutTriangles) + " (" +
          std::to_string(r.votes.reversedTriangles) + " turned over)");
  html << "</table><p class=\"assume\">What it assumes: given a group's bit, its triangles are "
          "read independently, a wrong read no likelier than a right one (an attack that moves "
          "points or collapses triangles turns reads wrong at random; it does not write a chosen "
          "bit); the figure is the chance that the weakest codeword-shaped set of groups agrees "
          "at least as often, multiplied by the issued IDs and the alignments tried; a coalition "
          "of up to three other issued IDs is ruled out before an ID is named.</p>";
  html << "<p class=\"legend\">Votes per group of the codeword of " << HtmlEscape(Recipient(id))
       << ":<span style=\"background:#2e8b57\"></span>agreeing"
          "<span style=\"background:#c0392b\"></span>against (the codeword's bit under each)</p>"
       << GroupVotesSvg(r.votes, codeword);
  Dots markDots{marks, {"#1f5fbf"}, {6.0}, 0.9};
  html << "<p class=\"legend\">The marks the corner orders are read around:<span "
          "style=\"background:#1f5fbf\"></span>a mark, on the original's points</p>"
       << ThreeViews({Dots{originalPoints, {"#8a8fa8"}, {1.4}, 0.45}, markDots}, box, "marks");

  html << "<h2>Geometric layer</h2>";
  // An empty list of probabilities stands for a trace without a key. That differs from a layer
  // that was tried but could not be read, which the "read" row in the other branch reports.
  if (r.geometricProbability.empty())
  {
    html << "<p>Not read: the trace was given no fingerprint key.</p>";
  }
  else
  {
    const emw::GeometricLayerReading& g = r.geometric;
    size_t best = 0;
    for (size_t i = 0; i < r.geometricProbability.size(); ++i)
    {
      // Finds the ID with the smallest geometric probability; on a tie the earlier one stays. The
      // list runs parallel to ids, so best indexes both. The result can differ from the ID the
      // page is about, which is why the table names it separately.
      best = r.geometricProbability[i] < r.geometricProbability[best] ? i : best;
    }
    html << "<table>";
    Row(html, "read", g.read ? "yes" : "no (no marks, or no suspect surface near the original)");
    Row(html, "bumps counted", std::to_string(g.coefficientCount));
    Row(html, "original points sampled", std::to_string(g.sampledPoints));
    Row(html, "residual spread (of the diagonal)", Figure(g.residualSpread));
    Row(html, "alignments read", std::to_string(r.geometricReads));
    Row(html, "its best ID", Recipient(ids[best]));
    // The per-ID readings may be fewer than the issued IDs, so the index is checked and 0 is shown
    // when there is no entry.
    Row(html, "statistic T", Figure(best < g.ids.size() ? g.ids[best].statistic : 0.0));
    Row(html, "false-accusation probability", Figure(r.geometricProbability[best], "%.3g"));
    html << "</table><p class=\"assume\">What it assumes: the key is secret, so the patterns of "
            "IDs other than the copy's are independent of the suspect; the statistic's tail "
            "exp(-T&sup2;/2) is Hoeffding's bound given the data (no model of the noise or the "
            "edit), multiplied by the issued IDs and by the alignments it was read under.</p>";
    // Bump numbers index the sign pattern below, so the picture is drawn only if the pattern has
    // exactly one sign per bump. A caller that supplies no pattern for a layer with bumps simply
    // gets no picture.
    if (g.read && facts.geometricSigns.size() == static_cast<size_t>(g.bumpCount))
    {
      Dots bumps;
      bumps.opacity = 0.85;
      double largest = 0.0;
      for (double c : g.coefficients)
      {
        largest = std::max(largest, std::fabs(c));
      }
      int agreeing = 0;
      // Not every bump need have a coefficient: g.bumps[k] is the bump's number in the full
      // pattern, while k is its position among the counted ones. The coefficients and centres are
      // read by k, the expected sign by the bump's number.
      for (size_t k = 0; k < g.bumps.size() && k < g.coefficients.size(); ++k)
      {
        const int sign = facts.geometricSigns[static_cast<size_t>(g.bumps[k])];
        // Only the signs are compared, and a coefficient of exactly 0 counts as negative.
        const bool agrees = (g.coefficients[k] > 0) == (sign > 0);
        agreeing += agrees ? 1 : 0;
        bumps.points.push_back(g.bumpCentres[k]);
        bumps.colours.push_back(agrees ? "#2e8b57" : "#c0392b");
        // Radii run from 2 to 7 in proportion to the coefficient's size: -0.3 against a largest of
        // 0.6 gives 2 + 5 * 0.5 = 4.5. When all coefficients are 0, the guard avoids 0 / 0 and the
        // dots get radius 2.
        bumps.radii.push_back(2.0 +
                              5.0 * (largest > 0 ? std::fabs(g.coefficients[k]) / largest : 0.0));
      }
      html << "<p class=\"legend\">Where its evidence comes from: each bump's coefficient sign "
              "against the sign that the pattern of "
           << HtmlEscape(Recipient(ids[facts.geometricSignsIndex])) << " gives it (" << agreeing
           << " of " << g.bumps.size()
           << " agree; dot size: the coefficient's size)"
              "<span style=\"background:#2e8b57\"></span>agreeing"
              "<span style=\"background:#c0392b\"></span>disagreeing</p>"
           << ThreeViews({Dots{originalPoints, {"#8a8fa8"}, {1.2}, 0.3}, bumps}, box,
                         "geometric layer");
    }
  }
  // Only states the rule; nothing is decided here, as the accused list was settled by the trace.
  // By the formula, two layers at 1e-6 and 0.2 combine to 2e-6: the stronger layer counts, and the
  // factor pays for having looked at both.
  html << "<h2>Combined</h2><p class=\"assume\">Per ID, p = min(1, layers &times; min(p corner "
          "orders, p geometric)): a union bound over the layers; every issued ID at or below "
          "the threshold ("
       << Figure(facts.threshold, "%.3g") << ") is named.</p>";
  html << "</body></html>\n";
  return html.str();
}

} // namespace emcli
