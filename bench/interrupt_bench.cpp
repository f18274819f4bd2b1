// Interrupt benchmark: starts the console as valdane-cli does (with --simulate) and measures
//   - the interrupt latency, from Ctrl+C to the next prompt, 20 times each for a pure-Python
//     loop, a time.sleep and a command waiting on a silent serial line (median and worst);
//   - the GUI thread's longest stall (the longest single round of event handling) while a
//     statement prints 200 000 lines, and the time until they are all shown.
// Run it on an X display:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/interrupt_bench
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/evtloop.h>

#include "scratch_home.h"
#include "gui/console_program.h"
#include "gui/ostra_frame.h"
#include "sim/simulation.h"

using namespace valdane::gui;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One round of event handling; returns how long the GUI thread was busy with it.
double pumpOnce() {
    const auto start = Clock::now();
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_ALL);
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    return msSince(start);
}

template <class Done>
bool pumpUntil(Done done, double* longestRound = nullptr) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (Clock::now() > deadline) return false;
        const double round = pumpOnce();
        if (longestRound) *longestRound = std::max(*longestRound, round);
        usleep(200);
    }
    return true;
}

void report(const char* name, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-34s median %7.1f ms   worst %7.1f ms   (%zu runs)\n", name, ms[ms.size() / 2],
                ms.back(), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path temp = enterScratchHome();
    if (temp.empty()) return 1;
    // COM9: a line that nobody answers on.
    const int silent = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (silent < 0 || ::grantpt(silent) != 0 || ::unlockpt(silent) != 0) return 1;
    ::setenv("VALDANE_COM9", ::ptsname(silent), 1);

    int status = 1;
    {
        const auto simulation = valdane::sim::Simulation::start();
        ProgramOptions options;
        options.statusNote = simulation->statusNote();
        ConsoleProgram program(argc > 0 ? argv[0] : "interrupt_bench", options);
        if (App* app = program.startInProcess()) {
            ConsoleWidget& shell = *app->ostraFrame->shell;
            pumpUntil([&] { return shell.idle(); });
            const auto shows = [&](const std::string& text) {
                return shell.allText().find(text) != std::string::npos;
            };
            struct Case {
                const char* name;
                const char* statement;
                double settleMs;  // how long it runs before the interrupt
            };
            const Case cases[] = {
                {"pure-Python loop", "while True: pass\n\n", 50},
                {"time.sleep(600)", "import time; time.sleep(600)\n", 50},
                {"it.connect(9) on a silent line", "it.connect(9)\n", 300},
            };
            bool ok = true;
            for (const Case& c : cases) {
                std::vector<double> latencies;
                for (int round = 0; round < 20 && ok; ++round) {
                    shell.clearConsole();
                    shell.pasteText(c.statement);
                    const auto started = Clock::now();
                    pumpUntil([&] { return msSince(started) >= c.settleMs; });
                    if (shell.idle()) {
                        std::fprintf(stderr, "%s ended by itself\n", c.name);
                        ok = false;
                        break;
                    }
                    const auto pressed = Clock::now();
                    shell.interrupt();  // what Ctrl+C does
                    ok = pumpUntil([&] { return shell.idle(); });
                    latencies.push_back(msSince(pressed));
                    ok = ok && shows("KeyboardInterrupt");
                }
                if (!ok) break;
                report(c.name, latencies);
            }
            if (ok) {
                shell.clearConsole();
                double longest = 0;
                const auto started = Clock::now();
                shell.pasteText("for i in range(200000): print(i)\n\n");
                ok = pumpUntil([&] { return shell.idle() && shows("199999\n>>> "); }, &longest);
                std::printf("%-34s longest GUI stall %7.1f ms   all shown after %7.1f ms\n",
                            "200 000 printed lines", longest, msSince(started));
            }
            status = ok ? 0 : 1;
        }
        program.stopInProcess();
    }
    ::close(silent);
    std::error_code ignored;
    std::filesystem::current_path("/", ignored);
    std::filesystem::remove_all(temp, ignored);
    return status;
}
