// The whole machine on the default program (and on the benchmark scenes of
// guest/bench): fields per second through the
// plugin's exports in this process, and the built launcher run as a process
// for 600 fields, start-up included, against real time (59.94 fields/s).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/api.h"
#include "app/settings.h"
#include "gen/path.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr double FIELDS_PER_SECOND = 59.94;
constexpr uint32_t FIELDS_PER_ITERATION = 60;

// A run root of its own with the build's boot ROM, so the build's logs stay.
struct BenchRoot {
    fs::path path;
    BenchRoot()
    {
        char pattern[] = "/tmp/vantrel-bench-XXXXXX";
        path = mkdtemp(pattern);
        fs::create_directories(path / "log");
        fs::create_directories(path / "sys" / "log" / "ps1" / "data");
        fs::create_directories(path / "rom");
        fs::copy_file(fs::path(RUN_ROOT) / "rom" / "ourboot", path / "rom" / "scph1001");
    }
    ~BenchRoot() { fs::remove_all(path); }
    BenchRoot(const BenchRoot&) = delete;
    BenchRoot& operator=(const BenchRoot&) = delete;
};

// Fields per second of a built guest program run in process, headless and unpaced.
void runProgramFields(benchmark::State& state, const char* name)
{
    BenchRoot root;
    std::string plugin = (root.path / "sys" / "vantrel").string();
    std::string rootText = root.path.string();
    std::string headless = "--headless";
    std::string unpaced = "--unpaced";
    char* texts[] = { plugin.data(), rootText.data(), headless.data(), unpaced.data() };
    enter(4, texts);
    genSYSinit();
    genSYSreset();
    std::string program = (fs::path(RUN_ROOT) / "guest" / name).string();
    genSYSload(program.data());
    settings.frames = FIELDS_PER_ITERATION;
    for (auto _ : state)
        genSYSstart();
    double fields = static_cast<double>(state.iterations() * FIELDS_PER_ITERATION);
    state.counters["fields_per_s"] = benchmark::Counter(fields, benchmark::Counter::kIsRate);
    state.counters["x_real_time"] = benchmark::Counter(fields / FIELDS_PER_SECOND, benchmark::Counter::kIsRate);
    genSYSterm();
    leave();
}

void BM_DefaultProgramFields(benchmark::State& state) { runProgramFields(state, "default.exe"); }
// 400 small triangles a field through a DMA list.
void BM_Triangles400Fields(benchmark::State& state) { runProgramFields(state, "triangles400.exe"); }
// Nothing but the wait for the vertical blank on I_STAT.
void BM_IstatWaitFields(benchmark::State& state) { runProgramFields(state, "istat_wait.exe"); }

// The launcher as a user runs it, from process start to exit.
void BM_Launcher600Fields(benchmark::State& state)
{
    BenchRoot root;
    fs::copy_file(fs::path(RUN_ROOT) / "launcher", root.path / "launcher");
    fs::copy_file(fs::path(RUN_ROOT) / "sys" / "vantrel", root.path / "sys" / "vantrel");
    std::string launcher = (root.path / "launcher").string();
    std::string program = (fs::path(RUN_ROOT) / "guest" / "default.exe").string();
    std::vector<std::string> args = { launcher, "--headless", "--unpaced", "--frames", "600", program };
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        pid_t child = 0;
        if (posix_spawn(&child, launcher.c_str(), &quiet, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("the launcher could not be started");
            break;
        }
        int status = 0;
        waitpid(child, &status, 0);
        auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(took);
        seconds += took;
        if (!WIFEXITED(status)) {
            state.SkipWithError("the launcher did not end normally");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&quiet);
    if (seconds > 0) {
        double fields = 600.0 * static_cast<double>(state.iterations());
        state.counters["fields_per_s"] = fields / seconds;
        state.counters["x_real_time"] = fields / seconds / FIELDS_PER_SECOND;
    }
}

}

BENCHMARK(BM_DefaultProgramFields)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Triangles400Fields)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IstatWaitFields)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Launcher600Fields)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
