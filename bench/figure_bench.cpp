// Figure benchmark: starts the console with valdane-cli's start-up sequence and measures
//   - the time from process start to the first prompt, and the resident memory then; with
//     `startup-figure` a PYTHONSTARTUP file first opens a figure (pyplot, a line, show());
//   - the resident memory once a figure window is open;
//   - with `live`: the redraw rate of a live line plot of 10 000 points that a loop updates for
//     a few seconds, counted as frames shown in the window, in three ways of writing the loop
//     (interactive mode only; fig.canvas.draw_idle(); plt.pause(0.001)); beside it, savefig to
//     memory of the same figure in the same process, which is the most a window could show;
//     and the GUI thread's longest stall (one round of event handling, as time passed and as the
//     thread's CPU time) while each loop runs, beside the same while a statement only sleeps.
// Run it through figure_bench.py on an X display; the figures are printed as key=value lines.
#include <unistd.h>

#include <algorithm>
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
#include "gui/figure_windows.h"
#include "gui/ostra_frame.h"

using namespace valdane::gui;

namespace {

long long threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

// The longest round of event handling: as time passed, and as CPU time of the GUI thread (on a
// shared machine the first also holds the time the thread waited for a CPU).
struct Stall {
    double wallMs = 0;
    double cpuMs = 0;
};

void pumpOnce(Stall* stall = nullptr) {
    const long long start = monotonicNs();
    const long long cpuStart = threadCpuNs();
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_ALL);
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    if (stall) {
        stall->wallMs = std::max(stall->wallMs, (monotonicNs() - start) / 1e6);
        stall->cpuMs = std::max(stall->cpuMs, (threadCpuNs() - cpuStart) / 1e6);
    }
}

template <class Done>
bool pumpUntil(Done done, Stall* stall = nullptr) {
    const long long deadline = monotonicNs() + 120'000'000'000LL;
    while (!done()) {
        if (monotonicNs() > deadline) return false;
        pumpOnce(stall);
        usleep(1000);
    }
    return true;
}

// The value printed as "name=value" in the console's text, or -1.
double printed(const std::string& text, const std::string& name) {
    const std::size_t at = text.rfind(name + "=");
    if (at == std::string::npos) return -1;
    return std::atof(text.c_str() + at + name.size() + 1);
}

FigureWindow* anyShownWindow(App& app) {
    for (const auto& [number, window] : app.figures()->windows()) {
        if (window->IsShown() && window->framesShown() > 0) return window;
    }
    return nullptr;
}

const char* const kOpenFigure =
    "import matplotlib.pyplot as plt\nplt.plot([1, 2, 3])\nplt.show()\n";

}  // namespace

int main(int argc, char** argv) {
    const long long started = argc > 1 ? std::atoll(argv[1]) : monotonicNs();
    const std::string mode = argc > 2 ? argv[2] : "plain";

    const std::filesystem::path temp = enterScratchHome();
    if (temp.empty()) return 1;
    if (mode == "startup-figure") {
        std::ofstream(temp / "startup.py") << kOpenFigure;
        ::setenv("PYTHONSTARTUP", (temp / "startup.py").c_str(), 1);
    }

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
            pumpUntil([&] { return painted && shell.idle() && shell.allText().ends_with(">>> "); });
            const long long firstPrompt = monotonicNs() - started;
            std::printf("first_prompt_ms=%.1f\nrss_at_first_prompt_kb=%ld\n", firstPrompt / 1e6, residentKb());

            if (mode == "startup-figure") {
                pumpUntil([&] { return anyShownWindow(*app) != nullptr; });
            } else {
                shell.pasteText(kOpenFigure);
                pumpUntil([&] { return anyShownWindow(*app) != nullptr && shell.idle(); });
            }
            for (int i = 0; i < 20; ++i) pumpOnce();
            std::printf("rss_with_figure_kb=%ld\n", residentKb());

            if (mode == "live") {
                shell.pasteText(
                    "import io, time, numpy as np\n"
                    "plt.close('all')\n"
                    "fig, ax = plt.subplots()\n"
                    "x = np.arange(10000)\n"
                    "line, = ax.plot(x, np.sin(x / 300))\n"
                    "ax.set_ylim(-1.1, 1.1)\n"
                    "fig.show()\n"
                    "def ceiling(seconds):\n"
                    "    n, t0 = 0, time.perf_counter()\n"
                    "    while time.perf_counter() - t0 < seconds:\n"
                    "        n += 1\n"
                    "        line.set_ydata(np.sin(x / 300 + n * 0.1))\n"
                    "        fig.savefig(io.BytesIO(), format='raw', dpi=fig.dpi)\n"
                    "    print('ceiling_fps=%.2f' % (n / (time.perf_counter() - t0)))\n"
                    "def live(seconds, how):\n"
                    "    n, t0 = 0, time.perf_counter()\n"
                    "    while time.perf_counter() - t0 < seconds:\n"
                    "        n += 1\n"
                    "        line.set_ydata(np.sin(x / 300 + n * 0.1))\n"
                    "        if how == 'draw_idle': fig.canvas.draw_idle()\n"
                    "        if how == 'pause': plt.pause(0.001)\n"
                    "    print('updates_per_s=%.2f' % (n / (time.perf_counter() - t0)))\n"
                    "def busy(seconds):\n"
                    "    t0 = time.perf_counter()\n"
                    "    while time.perf_counter() - t0 < seconds: pass\n"
                    "    print('updates_per_s=0')\n"
                    "\n");
                pumpUntil([&] { return shell.idle() && anyShownWindow(*app) != nullptr; });
                FigureWindow* window = anyShownWindow(*app);
                const wxSize size = window->frameSize();
                std::printf("live_plot_size=%dx%d\n", size.x, size.y);

                shell.pasteText("ceiling(5)\n");
                pumpUntil([&] { return shell.idle(); });
                std::printf("savefig_raw_fps=%.2f\n", printed(shell.allText(), "ceiling_fps"));

                struct Loop {
                    const char* name;
                    const char* statement;
                };
                const Loop loops[] = {
                    // Without figures: the machine's own stalls, idle and beside a busy Python thread.
                    {"sleep", "time.sleep(5); print('updates_per_s=0')\n"},
                    {"busy", "busy(5)\n"},
                    {"ion", "plt.ion(); live(5, 'ion'); plt.ioff()\n"},
                    {"draw_idle", "live(5, 'draw_idle')\n"},
                    {"pause", "live(5, 'pause')\n"},
                };
                for (const Loop& loop : loops) {
                    for (int i = 0; i < 20; ++i) pumpOnce();
                    const long framesBefore = window->framesShown();
                    Stall longest;
                    const long long begin = monotonicNs();
                    shell.pasteText(loop.statement);
                    pumpUntil([&] { return !shell.idle(); });
                    pumpUntil([&] { return shell.idle(); }, &longest);
                    const double seconds = (monotonicNs() - begin) / 1e9;
                    std::printf("%s_shown_fps=%.2f\n%s_updates_per_s=%.2f\n%s_longest_gui_stall_ms=%.1f\n"
                                "%s_longest_gui_cpu_ms=%.1f\n",
                                loop.name, (window->framesShown() - framesBefore) / seconds, loop.name,
                                printed(shell.allText(), "updates_per_s"), loop.name, longest.wallMs, loop.name,
                                longest.cpuMs);
                }
            }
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
