// Flood benchmark: the console under a flood of output. Starts the console as valdane-cli does
// and measures, while a statement prints 1 000 000 lines of 50 characters as fast as it can:
//   - the lines per second until the last line and the next prompt are on the screen,
//   - the peak resident memory of the process (VmHWM),
//   - the GUI thread's longest stall: the longest single dispatch of the main loop (one
//     main-loop iteration, the posted calls, or idle processing), in wall time and in the GUI
//     thread's own CPU time (they differ on a loaded machine by the time it waited for a CPU),
//   - Ctrl+C to the next prompt during an endless flood (median and worst of 10),
// and, as the ceiling, the same loop in a plain /usr/bin/python3 writing to /dev/null.
// Targets: peak RSS <= 150 MB, stall <= 100 ms, Ctrl+C <= 300 ms.
// Run it on an X display:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/flood_bench
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/evtloop.h>

#include "scratch_home.h"
#include "gui/console_program.h"
#include "gui/ostra_frame.h"

using namespace valdane::gui;
using Clock = std::chrono::steady_clock;

namespace {

// 8 digits, a blank, 41 x: 50 characters and the line end.
const char* const kFloodLoop = "for i in range(1000000): print(f'{i:08d}', 'x' * 41)";
const char* const kEndless = "i = 0\nwhile True:\n    print(f'{i:08d}', 'x' * 41); i += 1\n\n";

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long statusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(key) + ":";
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    }
    return -1;
}

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The longest single piece of event handling: in wall time, and in the GUI thread's own CPU time (on a
// loaded machine the two differ by the time the thread waited for a processor).
struct Stall {
    double wall = 0;
    double cpu = 0;
};

// One round of the main loop, measured per dispatch: the window system's events and timers one
// main-loop iteration at a time, then the posted calls, then idle processing. Between two of them
// the window takes input and draws, so the longest of them is the longest time it could not.
void pumpOnce(Stall* stall) {
    const auto measure = [stall](auto&& work) {
        const auto start = Clock::now();
        const double cpu = threadCpuMs();
        work();
        if (stall) {
            stall->wall = std::max(stall->wall, msSince(start));
            stall->cpu = std::max(stall->cpu, threadCpuMs() - cpu);
        }
    };
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
        for (int n = 0; n < 1000 && loop->Pending(); ++n) measure([loop] { loop->Dispatch(); });
    }
    measure([] { wxTheApp->ProcessPendingEvents(); });
    measure([] { wxTheApp->ProcessIdle(); });
}

template <class Done>
bool pumpUntil(Done done, Stall* stall = nullptr, std::chrono::seconds limit = std::chrono::seconds(300)) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        pumpOnce(stall);
        usleep(200);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path temp = enterScratchHome();
    if (temp.empty()) return 1;
    int status = 1;
    {
        ConsoleProgram program(argc > 0 ? argv[0] : "flood_bench", ProgramOptions{});
        if (App* app = program.startInProcess()) {
            ConsoleWidget& shell = *app->ostraFrame->shell;
            pumpUntil([&] { return shell.idle(); });
            bool ok = true;

            // 1. 10^6 lines as fast as possible.
            shell.clearConsole();
            Stall longest;
            const long rssBefore = statusKb("VmRSS");
            const auto started = Clock::now();
            shell.pasteText(std::string(kFloodLoop) + "\n\n");
            ok = pumpUntil(
                [&] {
                    if (!shell.idle()) return false;
                    const std::string all = shell.allText();
                    return all.find("00999999 xxxx") != std::string::npos && all.ends_with(">>> ");
                },
                &longest);
            const double floodMs = msSince(started);
            if (!ok) std::fprintf(stderr, "the flood did not end in time\n");
            std::printf("%-44s %10.0f lines/s   (%.0f ms)\n", "1 000 000 lines of 50 characters, shown",
                        1e6 / (floodMs / 1000.0), floodMs);
            std::printf("%-44s %10.1f ms      (target 100; %.1f ms of it the GUI thread's own CPU time)\n",
                        "longest GUI-thread stall", longest.wall, longest.cpu);
            std::printf("%-44s %10.1f MB      (%.1f MB at the prompt before; target 150)\n",
                        "peak resident memory (VmHWM)", statusKb("VmHWM") / 1024.0, rssBefore / 1024.0);
            std::printf("%-44s %10d lines\n", "lines in the console afterwards", shell.GetLineCount());

            // 2. Ctrl+C during an endless flood.
            std::vector<double> latencies;
            Stall longestDuring;
            for (int round = 0; round < 10 && ok; ++round) {
                shell.clearConsole();
                shell.pasteText(kEndless);
                const auto begun = Clock::now();
                pumpUntil([&] { return msSince(begun) >= 500; }, &longestDuring);
                if (shell.idle()) {
                    std::fprintf(stderr, "the endless flood ended by itself\n");
                    ok = false;
                    break;
                }
                const auto pressed = Clock::now();
                shell.interrupt();  // what Ctrl+C does
                ok = pumpUntil([&] { return shell.idle(); }, &longestDuring, std::chrono::seconds(60));
                latencies.push_back(msSince(pressed));
                ok = ok && shell.allText().find("KeyboardInterrupt") != std::string::npos;
            }
            if (ok) {
                std::sort(latencies.begin(), latencies.end());
                std::printf("%-44s median %6.1f ms   worst %6.1f ms   (10 runs; target 300)\n",
                            "Ctrl+C to the next prompt during a flood", latencies[latencies.size() / 2],
                            latencies.back());
                std::printf("%-44s %10.1f ms      (%.1f ms of it the GUI thread's own CPU time)\n",
                            "longest GUI-thread stall in those floods", longestDuring.wall, longestDuring.cpu);
                std::printf("%-44s %10.1f MB\n", "peak resident memory after them", statusKb("VmHWM") / 1024.0);
            }
            status = ok ? 0 : 1;
        }
        program.stopInProcess();
    }

    // 3. The ceiling: the same loop in a plain Python, into /dev/null.
    // With the language's own buffering of a file (PYTHONUNBUFFERED, if set, would make it a
    // system call per line).
    const std::string command =
        std::string("env -u PYTHONUNBUFFERED /usr/bin/python3 -c \"") + kFloodLoop + "\" > /dev/null";
    const auto started = Clock::now();
    if (std::system(command.c_str()) == 0) {
        const double ms = msSince(started);
        std::printf("%-44s %10.0f lines/s   (%.0f ms)\n", "ceiling: plain python3 into /dev/null", 1e6 / (ms / 1000.0),
                    ms);
    }
    std::error_code ignored;
    std::filesystem::current_path("/", ignored);
    std::filesystem::remove_all(temp, ignored);
    return status;
}
