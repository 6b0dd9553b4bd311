#include "app/CheckerSettings.h"

#include "app/RunReader.h"

void SetCheckerThreads(unsigned threads) { SetRunWorkers(threads); }
unsigned DefaultCheckerThreads() { return DefaultRunWorkers(); }
