#include <benchmark/benchmark.h>

#include <QApplication>

// One executable for every benchmark; an application exists so that code using Qt's event
// objects behaves as in the console, and the strip views can paint (on the offscreen platform
// unless another is asked for).
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
