// Console benchmark: starts the console with valdane-cli's start-up sequence and measures
//   - the time from process start to the first prompt on the screen (the console's first paint),
//   - the resident memory at that moment,
//   - the time from running `for i in range(100000): print(i)` until all its lines and the next
//     prompt are on the screen (three runs, the console cleared between them).
// Run it through console_bench.py, which starts it several times on a virtual display and passes
// the moment it started the process; the figures are printed as key=value lines.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include <wx/app.h>
#include <wx/evtloop.h>

#include "bench_clock.h"
#include "scratch_home.h"
#include "gui/console_program.h"
#include "gui/ostra_frame.h"

using namespace valdane::gui;

namespace {

void pumpOnce() {
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_ALL);
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
}

template <class Done>
bool pumpUntil(Done done) {
    const long long deadline = monotonicNs() + 60'000'000'000LL;
    while (!done()) {
        if (monotonicNs() > deadline) return false;
        pumpOnce();
        usleep(200);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const long long started = argc > 1 ? std::atoll(argv[1]) : monotonicNs();

    const std::filesystem::path temp = enterScratchHome();
    if (temp.empty()) return 1;

    int status = 1;
    {
        ConsoleProgram program(argv[0], {});
        if (App* app = program.startInProcess()) {
            ConsoleWidget& shell = *app->ostraFrame->shell;
            bool painted = false;
            shell.Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
                event.Skip();
                painted = true;
            });

            pumpUntil([&] { return painted; });
            const long long firstPrompt = monotonicNs() - started;
            const long rss = residentKb();
            std::printf("first_prompt_ms=%.1f\nrss_at_first_prompt_kb=%ld\n", firstPrompt / 1e6, rss);

            for (int run = 1; run <= 3; ++run) {
                shell.clearConsole();
                pumpUntil([&] { return true; });
                const long long begin = monotonicNs();
                shell.pasteText("for i in range(100000): print(i)\n\n");
                painted = false;
                const bool shown = pumpUntil([&] {
                    const std::string text = shell.allText();
                    return painted && text.ends_with("99999\n>>> ");
                });
                const long long elapsed = monotonicNs() - begin;
                std::printf("lines_100k_ms_run%d=%.1f%s\n", run, elapsed / 1e6, shown ? "" : " (not shown)");
            }
            std::printf("rss_after_runs_kb=%ld\n", residentKb());
            std::fflush(stdout);
            status = 0;
        }
        program.stopInProcess();
    }
    std::error_code ignored;
    std::filesystem::current_path("/", ignored);
    std::filesystem::remove_all(temp, ignored);
    return status;
}
