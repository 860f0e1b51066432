// The logarithm of the gamma function, safe to call from threads side by side: std::lgamma
// also writes the global sign of the result (signgam), a race when reads run at once.
#ifndef EMWATERMARK_LOGGAMMA_H
#define EMWATERMARK_LOGGAMMA_H

namespace emw
{

// log |Γ(x)|, the value std::lgamma gives, without touching signgam.
double LogGamma(double x);

} // namespace emw

#endif
