#pragma once

#include <juce_core/juce_core.h>

#include <benchmark/benchmark.h>

#include <dlfcn.h>

/** What the benchmarks that load the built .vst3 share: keeping the module mapped, and the
    benchmark run itself. */
namespace quellum::bench
{

/** Maps the bundle's module until exit, as hosts keep it: the framework of the host is set up
    and shut down around the run, and a module unmapped in between would take its statics. */
inline void keepModuleLoaded(juce::File const& bundle)
{
    for (auto const& module :
         bundle.getChildFile("Contents/x86_64-linux").findChildFiles(juce::File::findFiles, false, "*.so"))
        ::dlopen(module.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NODELETE);
}

/** Runs the registered benchmarks with the command line's options; 1 for an unknown option. */
inline int runBenchmarks(int& argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace quellum::bench
