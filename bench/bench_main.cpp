#include <benchmark/benchmark.h>

#include <QCoreApplication>

// One executable for every benchmark; a core application exists so that code using Qt's
// event objects behaves as in the console.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
