#include "check/CheckerSettings.h"

#include "check/scan/RunReader.h"

void SetCheckerThreads(unsigned threads) { SetRunWorkers(threads); }
unsigned DefaultCheckerThreads() { return DefaultRunWorkers(); }
