// Save states: one save of the whole machine to a file, and one load (read,
// check, restore), on the default program's machine after its boot.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "app/api.h"
#include "app/state.h"

namespace {

namespace fs = std::filesystem;

// A run root of its own with the build's boot ROM, the machine booted in it.
struct BootedMachine {
    fs::path path;
    std::string statePath;
    BootedMachine()
    {
        char pattern[] = "/tmp/vantrel-bench-XXXXXX";
        path = mkdtemp(pattern);
        fs::create_directories(path / "sys" / "log" / "ps1" / "data");
        fs::create_directories(path / "rom");
        fs::copy_file(fs::path(RUN_ROOT) / "rom" / "ourboot", path / "rom" / "scph1001");
        std::string plugin = (path / "sys" / "vantrel").string();
        std::string rootText = path.string();
        std::string headless = "--headless";
        char* texts[] = { plugin.data(), rootText.data(), headless.data() };
        enter(3, texts);
        genSYSinit();
        genSYSreset();
        std::string program = (fs::path(RUN_ROOT) / "guest" / "default.exe").string();
        genSYSload(program.data());
        statePath = (path / "bench.state").string();
    }
    ~BootedMachine()
    {
        genSYSterm();
        leave();
        fs::remove_all(path);
    }
    BootedMachine(const BootedMachine&) = delete;
    BootedMachine& operator=(const BootedMachine&) = delete;
};

void BM_StateSave(benchmark::State& state)
{
    BootedMachine machine;
    for (auto _ : state)
        if (!stateSave(machine.statePath.c_str()).empty())
            state.SkipWithError("the save failed");
    state.counters["bytes"] = static_cast<double>(fs::file_size(machine.statePath));
}
BENCHMARK(BM_StateSave)->Unit(benchmark::kMillisecond);

void BM_StateLoad(benchmark::State& state)
{
    BootedMachine machine;
    if (!stateSave(machine.statePath.c_str()).empty()) {
        state.SkipWithError("the save failed");
        return;
    }
    for (auto _ : state)
        if (!stateLoad(machine.statePath.c_str()).empty())
            state.SkipWithError("the load failed");
}
BENCHMARK(BM_StateLoad)->Unit(benchmark::kMillisecond);

}
