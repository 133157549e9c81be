// qivora-render: renders the plug-in offline over pictures, GIFs, videos or a
// camera, the way a VJ host would, into PNG frames, an MP4 or a GIF.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "qivora-render/batch_run.h"
#include "qivora-render/render_options.h"
#include "qivora-render/render_run.h"

namespace {
void onInterrupt(int) { qrender::requestStop(); }
}  // namespace

int main(int argc, char** argv) {
    const qrender::ParsedOptions parsed = qrender::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "qivora-render: %s\n", parsed.error.c_str());
        return qrender::kExitUsage;
    }
    if (parsed.options.help) {
        std::fputs(qrender::kHelpText, stdout);
        return qrender::kExitOk;
    }
    // A writer that ends early must show up as a failed write, not kill us; and
    // Ctrl-C ends the render with its files completed.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGINT, onInterrupt);
    return parsed.options.batch.empty() ? qrender::runRender(parsed.options) : qrender::runBatch(parsed.options);
}
