#include "qivora-render/render_run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "offline_host/ffgl_host.h"
#include "offline_host/gl_context.h"
#include "offline_host/host_gl.h"
#include "picture/picture_label.h"
#include "qivora-render/beat_finder.h"
#include "qivora-render/face_finder.h"
#include "qivora-render/frame_stage.h"
#include "qivora-render/framing.h"
#include "qivora-render/input_source.h"
#include "qivora-render/loop_seam.h"
#include "qivora-render/output_sink.h"
#include "qivora-render/panel.h"
#include "qivora-render/progress.h"

namespace qrender {

namespace {

volatile std::sig_atomic_t stopAsked = 0;

constexpr double kPictureWaitSeconds = 10.0;
constexpr double kUnknownLengthSeconds = 8.0;  // the camera move's cycle when the length is open

int fail(int code, const std::string& message) {
    std::fprintf(stderr, "qivora-render: %s\n", message.c_str());
    return code;
}

struct Plan {
    int width = 0, height = 0;
    double fps = kDefaultFps;
    long frames = 0;    // frames rendered (the seam's too); 0: until the input ends or Ctrl-C
    long expected = 0;  // for the progress bar
    long seam = 0;      // frames rendered past the end for a loop's seam
    long preroll = 0;   // frames rendered over the first picture before it is written
};

Plan makePlan(const Options& o, const InputSource& input) {
    Plan p;
    p.fps = o.fps > 0 ? o.fps : input.ownFps() > 0 ? input.ownFps() : kDefaultFps;
    if (o.width > 0) {
        p.width = o.width;
        p.height = o.height;
    } else {
        // The input's size, brought within the largest output side.
        const double shrink =
            std::fmin(1.0, static_cast<double>(kLargestSide) / std::fmax(input.width(), input.height()));
        p.width = std::max(2, static_cast<int>(input.width() * shrink));
        p.height = std::max(2, static_cast<int>(input.height() * shrink));
        // Codecs work on blocks of pixels (4:2:0 colour, HAP's 4x4 textures):
        // drop the rows and columns that do not fill one.
        int step = 1;
        for (const Output& out : o.outputs) step = std::max(step, codecSizeStep(out.codec));
        p.width = std::max(step, p.width - p.width % step);
        p.height = std::max(step, p.height - p.height % step);
    }
    if (o.frames > 0)
        p.frames = o.frames;
    else if (o.seconds > 0)
        p.frames = std::max(1L, static_cast<long>(std::lround(o.seconds * p.fps)));
    else
        p.frames = input.naturalFrames(p.fps);
    p.expected = p.frames > 0 ? p.frames : input.expectedFrames(p.fps);
    bool loop = o.loop == Loop::On;
    for (const Output& out : o.outputs) loop = loop || (o.loop == Loop::Auto && out.kind == OutputKind::Gif);
    if (loop) p.seam = loopSeamLength(p.expected, p.fps, static_cast<std::size_t>(p.width) * p.height * 4);
    // An input that ends by itself gives the seam's frames out of its own
    // length; otherwise they are rendered past the asked length.
    if (p.frames > 0) p.frames += p.seam;
    if (p.expected > 0) p.expected = std::max(p.expected, p.frames);
    p.preroll = std::lround(o.preroll * p.fps);
    return p;
}

// The plug-in loads a chosen picture on its own thread and tells the host how it
// went through the parameter's display name (picture/picture_label.h). The
// render waits for the outcome before its first frame, so the picture is there
// from the start, and a picture that cannot load stops the render.
bool waitForPictures(const offline_host::PluginHost& host, void* instance, const Panel& panel,
                     const std::vector<std::uint32_t>& files, const std::function<bool()>& renderOne,
                     std::string& error) {
    const auto start = std::chrono::steady_clock::now();
    for (std::uint32_t index : files) {
        const std::string& name = panel.params()[index].name;
        PictureLabel picture;
        for (;;) {
            if (!renderOne()) {
                error = "the plug-in failed a frame while loading the picture of \"" + name + "\"";
                return false;
            }
            picture = readPictureLabel(name, host.displayName(instance, index));
            if (picture.state != PictureLabel::State::Loading && picture.state != PictureLabel::State::None) break;
            const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (waited > kPictureWaitSeconds) {
                error = "the picture of \"" + name + "\" did not load within " +
                        std::to_string(static_cast<int>(kPictureWaitSeconds)) + " seconds";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (picture.state == PictureLabel::State::Failed) {
            error = "\"" + name + "=" + host.getText(instance, index) + "\": the plug-in could not load the picture (" +
                    picture.reason + ")";
            return false;
        }
    }
    return true;
}

}  // namespace

void requestStop() { stopAsked = 1; }

bool stopRequested() { return stopAsked != 0; }

int runRender(const Options& o) {
    offline_host::PluginHost host;
    const std::string pluginPath = o.plugin.empty() ? offline_host::defaultPluginPath() : o.plugin;
    if (!host.load(pluginPath)) return fail(kExitFailed, "cannot load the plug-in " + pluginPath + ": " + host.error());
    Panel panel;
    std::string error;
    if (!panel.read(host, error)) return fail(kExitFailed, error);
    if (o.listParams) {
        std::fputs(panel.listing().c_str(), stdout);
        return kExitOk;
    }
    std::vector<Setting> settings;
    for (const Assignment& a : o.sets)
        if (!panel.resolve(a, settings, error))
            return fail(kExitUsage, "--set " + a.name + "=" + a.value + ": " + error);
    for (const std::string& note : panel.unseenSettings(settings))
        std::fprintf(stderr, "qivora-render: warning: %s\n", note.c_str());

    std::unique_ptr<InputSource> input = openInput({o.input, o.fps, o.hold, o.strict}, error);
    if (!input) return fail(kExitFailed, error);
    if (o.hold > 0 && !input->numbered())
        return fail(kExitUsage, "--hold applies to a folder or a pattern of pictures, and " + o.input + " is not one");
    const Plan plan = makePlan(o, *input);
    // The beats of the music, sent through the host's beat call frame by frame.
    BeatGrid beats{o.bpm, 0.0, 0};
    if (o.bpmAuto) {
        if (input->soundFile().empty())
            return fail(kExitFailed, "--bpm auto takes the beat from the input's sound, and " + o.input +
                                         " has none; give the tempo with --bpm N");
        if (!findBeats(input->soundFile(), beats, error)) return fail(kExitFailed, error);
        if (!o.quiet)
            std::printf("tempo %.1f bpm from the sound (%ld beats heard), first beat at %.3f s\n", beats.bpm,
                        beats.beatsHeard, beats.firstBeat);
    }

    OutputFormat format;
    format.width = plan.width;
    format.height = plan.height;
    format.fps = plan.fps;
    format.every = o.every;
    format.alpha = o.alpha;
    if (o.sound) format.sound = input->soundFile();
    format.crf = o.crf;
    format.seconds = plan.frames > 0 ? static_cast<double>(plan.frames - plan.seam) / plan.fps : 0.0;
    // A looped clip starts where the seam's held frames end.
    format.soundStart = static_cast<double>(plan.seam) / plan.fps;
    std::vector<std::unique_ptr<OutputSink>> sinks;
    for (const Output& out : o.outputs)
        if (writesOverInput(out, input->files(), error)) return fail(kExitUsage, error);
    for (const Output& out : o.outputs) {
        sinks.push_back(openOutput(out, format, error));
        if (!sinks.back()) return fail(kExitFailed, error);
    }

    // Every frame steps the effect's clock by exactly one frame's time, and face
    // detection runs within the frame it is asked for: the same command renders
    // the same pictures, however fast the machine is. These two are the plug-in's
    // documented settings for offline hosts; no FFGL call carries them, so they
    // go where the plug-in reads them, this process's environment, before the
    // first instance (it reads them once). A QIVORA_FACE_SYNC the user set stays.
    const std::string step = std::to_string(1.0 / plan.fps);
    setenv("QIVORA_FIXED_DT", step.c_str(), 1);
    setenv("QIVORA_FACE_SYNC", "1", 0);

    offline_host::GlContext context;
    if (!context.create()) return fail(kExitFailed, "no OpenGL 4.1 context: " + context.error());
    void* instance = host.instantiate(static_cast<std::uint32_t>(plan.width), static_cast<std::uint32_t>(plan.height));
    if (!instance) return fail(kExitFailed, "the plug-in refused to create an instance");
    struct InstanceGuard {
        const offline_host::PluginHost& host;
        void* instance;
        ~InstanceGuard() { host.deinstantiate(instance); }
    } instanceGuard{host, instance};
    if (!applySettings(host, instance, panel, settings, error)) return fail(kExitFailed, error);

    FrameStage stage;
    if (!stage.init(plan.width, plan.height, error)) return fail(kExitFailed, error);

    const double clipSeconds =
        plan.expected > 0 ? static_cast<double>(plan.expected) / plan.fps : kUnknownLengthSeconds;
    const double period = panZoomPeriod(clipSeconds);
    // The framing follows the faces of each picture of a slideshow; a video, a
    // camera or a GIF is framed once, by its first frame, so the view stays put.
    std::vector<ViewRect> faces;
    bool framed = false;
    const bool slideshow = input->files().size() > 1;
    auto viewAt = [&](double t, const Picture& p, bool newPicture) {
        if (o.fit == Fit::Faces && newPicture && (slideshow || !framed)) faces = findFaces(p);
        framed = true;
        const ViewRect base = fitRect(o.fit, p.width, p.height, plan.width, plan.height, faces);
        if (o.panZoom <= 0) return base;
        const ViewRect room = faceRoom(faces);
        return panZoomWithin(base, faces.empty() ? nullptr : &room, o.panZoom, t / period);
    };
    auto process = [&](double t) {
        host.setTime(instance, std::max(0.0, t));  // the host's clock starts with the clip
        host.setBeat(instance, static_cast<float>(beats.bpm), static_cast<float>(beats.barPhase(t)));
        const bool ok = host.processFrame(instance, stage.texture(), static_cast<std::uint32_t>(plan.width),
                                          static_cast<std::uint32_t>(plan.height), stage.outputFramebuffer());
        // A host shows every frame before it makes the next; without that a
        // software rasteriser falls ever further behind and the face tracker's
        // read-backs never come home.
        offline_host::finish();
        return ok;
    };

    Picture picture;
    std::vector<std::uint8_t> pixels;
    Progress progress(plan.expected, !o.quiet && stderrIsTerminal());
    long done = 0, written = 0;
    int code = kExitOk;
    LoopSeam seam(static_cast<std::size_t>(plan.width) * plan.height * 4, plan.seam);
    const LoopSeam::Emit emit = [&](const std::uint8_t* rgba) {
        for (auto& sink : sinks)
            if (!sink->write(written, rgba, error)) return false;
        ++written;
        return true;
    };
    for (long index = 0; plan.frames == 0 || index < plan.frames; ++index) {
        if (stopAsked) {
            code = kExitStopped;
            break;
        }
        const InputSource::Step got = input->frame(index, plan.fps, picture, error);
        if (got == InputSource::Step::End) break;
        if (got == InputSource::Step::Failed) {
            code = kExitFailed;
            break;
        }
        if (got == InputSource::Step::NewPicture && !stage.upload(picture, error)) {
            code = kExitFailed;
            break;
        }
        const double t = static_cast<double>(index) / plan.fps;
        stage.draw(viewAt(t, picture, got == InputSource::Step::NewPicture));
        if (index == 0) {
            const std::vector<std::uint32_t> files = panel.filesSet(settings);
            if (!files.empty() && !waitForPictures(
                                      host, instance, panel, files, [&] { return process(0.0); }, error)) {
                code = kExitFailed;
                break;
            }
            // The effect runs a while over the first picture, as it would in a
            // host that had been playing: faces found, shapes faded in and
            // moving, so the first frame written is like any other.
            for (long k = plan.preroll; k > 0 && !stopAsked; --k)
                if (!process(-static_cast<double>(k) / plan.fps)) {
                    error = "the plug-in failed a frame before the first";
                    code = kExitFailed;
                    break;
                }
            if (code != kExitOk) break;
        }
        if (!process(t)) {
            error = "the plug-in failed frame " + std::to_string(index);
            code = kExitFailed;
            break;
        }
        stage.read(o.alpha, pixels);
        if (!seam.push(pixels.data(), emit)) {
            code = kExitFailed;
            break;
        }
        ++done;
        progress.update(done);
    }
    progress.finish();
    if (code != kExitFailed && !seam.flush(emit)) code = kExitFailed;

    // What was rendered so far is written out properly, whatever stopped the loop;
    // Ctrl-C is the planned end only of a render with no length (a camera).
    const bool stoppedEarly = code == kExitStopped && (plan.frames > 0 || plan.expected > 0);
    std::string finishError;
    for (auto& sink : sinks)
        if (code != kExitFailed && written > 0 && !sink->finish(stoppedEarly, finishError)) {
            code = kExitFailed;
            error = finishError;
        }
    if (code == kExitFailed) return fail(code, error);
    if (done == 0) return fail(kExitFailed, "cannot read " + o.input + ": it gave no frame");
    if (input->skipped() > 0)
        std::fprintf(stderr, "qivora-render: skipped %ld of %zu pictures that could not be read\n", input->skipped(),
                     input->files().size());
    if (!o.quiet) {
        for (auto& sink : sinks) std::printf("%s\n", sink->summary().c_str());
        if (code == kExitStopped) std::printf("stopped after %ld frames\n", written);
    }
    return code;
}

}  // namespace qrender
