// Renders the effect over a picture file through the real host interface and
// writes the frames as PNG files: the way to see what a VJ would see.
//
//   qm_render --input photo.jpg --out out/frame [--frames N] [--every K]
//             [--set "Name=value"]... [--plugin path]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "tools/testhost/ffgl_host.h"
#include "tools/testhost/gl_context.h"
#include "tools/testhost/host_gl.h"

namespace {

struct Options {
    std::string input, out = "out/frame", plugin = testhost::defaultPluginPath();
    int frames = 60, every = 30;
    std::vector<std::pair<std::string, std::string>> sets;
};

int usage(const char* why) {
    std::fprintf(stderr,
                 "qm_render: %s\nusage: qm_render --input PICTURE [--out PREFIX] [--frames N] [--every K]\n"
                 "                 [--set \"Parameter Name=value\"]... [--plugin PATH]\n",
                 why);
    return 2;
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return false;
        const std::string v = argv[++i];
        if (a == "--input")
            o.input = v;
        else if (a == "--out")
            o.out = v;
        else if (a == "--plugin")
            o.plugin = v;
        else if (a == "--frames")
            o.frames = std::atoi(v.c_str());
        else if (a == "--every")
            o.every = std::atoi(v.c_str());
        else if (a == "--set") {
            const size_t eq = v.find('=');
            if (eq == std::string::npos) return false;
            o.sets.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else
            return false;
    }
    return !o.input.empty() && o.frames > 0 && o.every > 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) return usage("bad arguments");

    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load(o.input.c_str(), &w, &h, &channels, 4);
    if (!pixels) {
        std::fprintf(stderr, "qm_render: cannot read %s: %s\n", o.input.c_str(), stbi_failure_reason());
        return 1;
    }
    // OpenGL rows run bottom first.
    std::vector<unsigned char> rgba(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (int y = 0; y < h; ++y)
        std::memcpy(&rgba[static_cast<size_t>(y) * w * 4], pixels + static_cast<size_t>(h - 1 - y) * w * 4,
                    static_cast<size_t>(w) * 4);
    stbi_image_free(pixels);

    testhost::GlContext context;
    if (!context.create()) {
        std::fprintf(stderr, "qm_render: %s\n", context.error().c_str());
        return 1;
    }
    testhost::PluginHost host;
    if (!host.load(o.plugin)) {
        std::fprintf(stderr, "qm_render: cannot load %s: %s\n", o.plugin.c_str(), host.error().c_str());
        return 1;
    }
    void* inst = host.instantiate(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    if (!inst) {
        std::fprintf(stderr, "qm_render: the plug-in refused to instantiate\n");
        return 1;
    }
    for (const auto& [name, value] : o.sets) {
        const std::uint32_t index = host.paramIndex(name.c_str());
        if (index == 0xFFFFFFFFu) {
            std::fprintf(stderr, "qm_render: no parameter named \"%s\"\n", name.c_str());
            return 2;
        }
        const std::uint32_t type = host.call(ffgl::FF_GET_PARAMETER_TYPE, index).UIntValue;
        const bool ok = type == ffgl::FF_TYPE_FILE || type == ffgl::FF_TYPE_TEXT
                            ? host.setText(inst, index, value.c_str())
                            : host.setFloat(inst, index, static_cast<float>(std::atof(value.c_str())));
        if (!ok) std::fprintf(stderr, "qm_render: \"%s\" refused %s\n", name.c_str(), value.c_str());
    }

    testhost::HostTexture input = testhost::makeTexture(w, h, rgba.data());
    testhost::HostTexture output = testhost::makeTarget(w, h);
    int written = 0;
    for (int frame = 0; frame < o.frames; ++frame) {
        if (!host.processFrame(inst, input.texture, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                               output.framebuffer)) {
            std::fprintf(stderr, "qm_render: frame %d failed\n", frame);
            return 1;
        }
        // A host shows every frame before it makes the next; without that a
        // software rasteriser falls ever further behind and the face
        // tracker's read-backs never come home.
        testhost::finish();
        if ((frame + 1) % o.every != 0 && frame + 1 != o.frames) continue;
        std::vector<std::uint8_t> out = testhost::readPixels(output.framebuffer, w, h);
        char name[4096];
        std::snprintf(name, sizeof name, "%s_%04d.png", o.out.c_str(), frame);
        stbi_flip_vertically_on_write(1);
        if (!stbi_write_png(name, w, h, 4, out.data(), w * 4)) {
            std::fprintf(stderr, "qm_render: cannot write %s\n", name);
            return 1;
        }
        std::printf("wrote %s\n", name);
        ++written;
    }
    host.deinstantiate(inst);
    testhost::destroy(input);
    testhost::destroy(output);
    std::printf("rendered %d frames of %dx%d, wrote %d pictures\n", o.frames, w, h, written);
    return 0;
}
