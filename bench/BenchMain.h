#pragma once
// The main of a benchmark program that needs a Qt application: offscreen unless a
// platform is set.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdlib>

#define MQ_BENCHMARK_QT_MAIN()                                                      \
  int main(int argc, char** argv) {                                                 \
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1); \
    QGuiApplication app(argc, argv);                                                \
    benchmark::Initialize(&argc, argv);                                             \
    benchmark::RunSpecifiedBenchmarks();                                            \
    benchmark::Shutdown();                                                          \
    return 0;                                                                       \
  }
