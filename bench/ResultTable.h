// The benchmark's report on standard output: the paragraph on how it measured, one Markdown
// table per format (a column per size, growth columns between sizes), and the figures' text.
#ifndef EMWATERMARK_BENCH_RESULTTABLE_H
#define EMWATERMARK_BENCH_RESULTTABLE_H

#include "BenchOptions.h"
#include "PipelineMeasurement.h"

#include <string>

namespace emwbench
{

// Milliseconds below a second, seconds above.
std::string Time(double seconds);
// value through a printf format.
std::string Fixed(double value, const char* format);
// The growth a stage may show with n triangles.
double NLogN(double n);

// The heading and the paragraph on the runs, the machine and the memory a child starts with.
void PrintIntro(const Options& options, const ResultsByFormat& byFormat);

void PrintFormatTable(const BenchFormat& format, const std::vector<SizeResult>& results);

} // namespace emwbench

#endif
