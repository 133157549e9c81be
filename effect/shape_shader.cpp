#include "effect/shape_shader.h"

#include <string>

namespace moravelle {

// The item's head ellipse and the turn by minus its roll are looked up once a
// vertex rather than once a fragment; every vertex of a quad carries the same
// attributes, so the flat outputs are the item's own.
const char* const kShapeVertexSource =
    "#version 410 core\n"
    "layout(location = 0) in vec4 aPosUV;\n"
    "layout(location = 1) in vec4 aA;\n"
    "layout(location = 2) in vec4 aB;\n"
    "uniform vec2 uViewport;\n"
    "uniform vec4 uHead[8];\n"
    "uniform float uHeadRoll[8];\n"
    "out vec2 vAtlas;\n"
    "out vec2 vScreen;   // 0..1 screen uv\n"
    "flat out vec4 vA;\n"
    "flat out vec4 vB;\n"
    "flat out vec4 vHead;      // head ellipse: centre, radii (pixels)\n"
    "flat out vec2 vHeadTurn;  // cos and sin of minus the head's roll\n"
    "void main()\n"
    "{\n"
    "\tvAtlas = aPosUV.zw;\n"
    "\tvScreen = aPosUV.xy / uViewport;\n"
    "\tvA = aA;\n"
    "\tvB = aB;\n"
    "\tint fi = clamp(int(aA.z + 0.5), 0, 7);\n"
    "\tvHead = uHead[fi];\n"
    "\tvHeadTurn = vec2(cos(-uHeadRoll[fi]), sin(-uHeadRoll[fi]));\n"
    "\tgl_Position = vec4(vScreen * 2.0 - 1.0, 0.0, 1.0);\n"
    "}\n";

// Local coordinates: the shape fills -1..1, the quad reaches +-uQuadExt for
// the glow. Colours leave premultiplied, for one/one-minus-source-alpha.
// MV_SHAPES, defined by shapeFragmentSource, holds the shapes this build
// draws (shapeBit of each); the rest of their code is left out.
const char* const kShapeFragmentSource = R"GLSL(#version 410 core
//#include common
#define MV_SDF_SHAPES (MV_SHAPES & 127)
in vec2 vAtlas;
in vec2 vScreen;
flat in vec4 vA;   // shape code, back flag, face index, seed
flat in vec4 vB;   // colour, alpha
flat in vec4 vHead;
flat in vec2 vHeadTurn;
out vec4 fragColor;

uniform vec2 uViewport;
uniform float uGlow;
uniform float uPuff;
uniform float uOcclude;
uniform float uTime;
uniform float uQuadExt;
uniform sampler2DArray uImg;
uniform float uImgLayer;
uniform int uImgMode;        // 0 own colours, 1 tinted, 2 silhouette in the item colour
uniform float uImgUV;        // local units to layer coordinates
uniform float uGlowLod;      // a blurred level of the picture, for its glow
// A large still kept split: uImg holds its levels from the second on, and its
// finest level is in two halves of rows, each with one row of the other.
uniform float uImgSplit;     // the still's cell side in texels; 0 for a picture kept whole
uniform sampler2DArray uImgFirstRows;
uniform sampler2DArray uImgLastRows;

float dot2(vec2 v) { return dot(v, v); }
float ndot(vec2 a, vec2 b) { return a.x * b.x - a.y * b.y; }

// Point at the bottom (y about -0.84), lobes at the top.
float sdHeart(vec2 p)
{
    vec2 q = 0.62 * p + vec2(0.0, 0.52);
    q.x = abs(q.x);
    if (q.y + q.x > 1.0)
        return (length(q - vec2(0.25, 0.75)) - sqrt(2.0) / 4.0) / 0.62;
    return sqrt(min(dot2(q - vec2(0.0, 1.0)), dot2(q - 0.5 * max(q.x + q.y, 0.0)))) * sign(q.x - q.y) / 0.62;
}

float sdStar5(vec2 p, float r, float rf)
{
    const vec2 k1 = vec2(0.809016994375, -0.587785252292);
    const vec2 k2 = vec2(-k1.x, k1.y);
    p.x = abs(p.x);
    p -= 2.0 * max(dot(k1, p), 0.0) * k1;
    p -= 2.0 * max(dot(k2, p), 0.0) * k2;
    p.x = abs(p.x);
    p.y -= r;
    vec2 ba = rf * vec2(-k1.y, k1.x) - vec2(0.0, 1.0);
    float h = clamp(dot(p, ba) / dot(ba, ba), 0.0, r);
    return length(p - ba * h) * sign(p.y * ba.x - p.x * ba.y);
}

float sdRhombus(vec2 p, vec2 b)
{
    p = abs(p);
    float h = clamp(ndot(b - 2.0 * p, b) / dot(b, b), -1.0, 1.0);
    float d = length(p - 0.5 * b * vec2(1.0 - h, 1.0 + h));
    return d * sign(p.x * b.y + p.y * b.x - b.x * b.y);
}

// A slim four-pointed star.
float sdSparkle(vec2 p) { return min(sdRhombus(p, vec2(0.95, 0.2)), sdRhombus(p, vec2(0.2, 0.95))); }

// Five petals: cos(5a) of the point's angle a, as the fifth Chebyshev
// polynomial of cos(a), which needs no atan (and has a value at the centre).
float sdFlower(vec2 p)
{
    float r = length(p);
    float c = r > 0.0 ? p.x / r : 1.0;
    float c2 = c * c;
    float cos5a = c * (5.0 + c2 * (-20.0 + 16.0 * c2));
    return (r - (0.62 + 0.3 * cos5a)) * 0.8;
}

float sdNote(vec2 p)
{
    vec2 q = p - vec2(-0.22, -0.55);
    q = vec2(0.866 * q.x - 0.5 * q.y, 0.5 * q.x + 0.866 * q.y);
    float head = length(vec2(q.x, 1.45 * q.y)) / 1.2 - 0.3;
    float stem = max(abs(p.x - 0.1) - 0.07, abs(p.y - 0.15) - 0.7);
    vec2 f = p - vec2(0.32, 0.62);
    float flag = max(abs(f.x + 0.55 * f.y) - 0.25, abs(f.y) - 0.13);
    return min(head, min(stem, flag));
}

float sdButterfly(vec2 p)
{
    p.x = abs(p.x);
    float upper = length(vec2(p.x - 0.42, 0.85 * (p.y - 0.28))) - 0.42;
    float lower = length(vec2(p.x - 0.32, 1.1 * (p.y + 0.36))) - 0.3;
    float body = length(vec2(4.0 * p.x, p.y)) / 4.0 - 0.09;
    return min(upper, min(lower, body));
}

// Codes outside the build's shapes never reach it: the last shape it has
// answers for every code not tested before it, as the butterfly does for all
// codes in the build with every shape.
float sdShape(int s, vec2 p)
{
#if (MV_SHAPES & 1) != 0
    if (s == 0 || (MV_SDF_SHAPES >> 1) == 0) return sdHeart(p);
#endif
#if (MV_SHAPES & 2) != 0
    if (s == 1 || (MV_SDF_SHAPES >> 2) == 0) return sdStar5(p + vec2(0.0, 0.06), 0.95, 0.45);
#endif
#if (MV_SHAPES & 4) != 0
    if (s == 2 || (MV_SDF_SHAPES >> 3) == 0) return sdSparkle(p);
#endif
#if (MV_SHAPES & 8) != 0
    if (s == 3 || (MV_SDF_SHAPES >> 4) == 0) return sdFlower(p);
#endif
#if (MV_SHAPES & 16) != 0
    if (s == 4 || (MV_SDF_SHAPES >> 5) == 0) return length(p) - 0.8;
#endif
#if (MV_SHAPES & 32) != 0
    if (s == 5 || (MV_SDF_SHAPES >> 6) == 0) return sdNote(p);
#endif
#if (MV_SHAPES & 64) != 0
    return sdButterfly(p);
#else
    return 0.0;
#endif
}

// How much of a back item survives at this pixel: hidden inside 82 % of its
// face's head ellipse, fading out over the rest. Front items are untouched.
float hideBehindHead(vec4 a)
{
    if (a.y <= 0.5 || uOcclude <= 0.0) return 1.0;
    vec4 hd = vHead;
    vec2 q = gl_FragCoord.xy - hd.xy;
    float c = vHeadTurn.x, s = vHeadTurn.y;
    q = vec2(c * q.x - s * q.y, s * q.x + c * q.y);
    float m = 1.0 - smoothstep(0.82, 1.0, length(vec2(q.x / max(hd.z, 1.0), q.y / max(hd.w, 1.0))));
    return 1.0 - m * uOcclude;
}

void main()
{
    int s = int(vA.x + 0.5);
    vec2 p = vAtlas;
    vec3 base = vB.rgb;
    float keep = hideBehindHead(vA);
    // Derivatives before any branch: local units per pixel.
    float px = fwidth(p.x) + fwidth(p.y);

#if (MV_SHAPES & 128) != 0
    if (s == 9 || MV_SDF_SHAPES == 0) {
        // Local +y is up, towards the picture's first row.
        vec3 tc = vec3(0.5 + p.x * uImgUV, 0.5 - p.y * uImgUV, uImgLayer);
        vec4 img = texture(uImg, tc);
        if (uImgSplit > 0.0) {
            // The finest level's share: its weight falls from 1 to 0 as the
            // level of detail goes from 0 to 1 (uImg's own level 0 is 1 here).
            float lod = textureQueryLod(uImg, tc.xy).y + 1.0;
            if (lod < 1.0) {
                float rows = 0.5 * uImgSplit + 1.0;
                float y = clamp(tc.y, 0.0, 1.0) * uImgSplit;
                vec4 first = textureLod(uImgFirstRows, vec3(tc.x, y / rows, 0.0), 0.0);
                vec4 last = textureLod(uImgLastRows, vec3(tc.x, (y - uImgSplit + rows) / rows, 0.0), 0.0);
                img = mix(y < 0.5 * uImgSplit ? first : last, img, clamp(lod, 0.0, 1.0));
            }
        }
        float soft = 0.5 * (textureLod(uImg, tc, uGlowLod).a + textureLod(uImg, tc, uGlowLod + 1.5).a);
        vec3 colour = img.rgb;
        if (uImgMode == 1) colour = img.rgb * base * 1.2;
        else if (uImgMode == 2) colour = base * img.a;
        float glow = clamp(1.6 * soft, 0.0, 1.0) * uGlow * (1.0 - img.a);
        float alpha = img.a + 0.5 * glow;
        colour += base * glow * 1.15;
        fragColor = vec4(colour * keep, alpha * keep) * vB.a;
        return;
    }
#endif

#if MV_SDF_SHAPES != 0
    float d = sdShape(s, p);
    float cover = clamp(0.5 - d / max(px, 0.0001), 0.0, 1.0);

    const float e = 0.02;
#if MV_SDF_SHAPES == 4
    // Sparkles have no relief: their gradient would be multiplied by zero.
    vec2 g = vec2(0.0);
#else
    vec2 g = vec2(sdShape(s, p + vec2(e, 0.0)) - sdShape(s, p - vec2(e, 0.0)),
                  sdShape(s, p + vec2(0.0, e)) - sdShape(s, p - vec2(0.0, e))) / (2.0 * e);
#endif

    // Pillow: the relief rises over the outer 0.38 units and is flat inside.
    float inside = clamp(-d / 0.38, 0.0, 1.0);
    float height = sqrt(1.0 - (1.0 - inside) * (1.0 - inside));
    float slope = (1.0 - inside) / max(height, 0.08);
    float puff = s == 2 ? 0.0 : uPuff;

    vec3 N = normalize(vec3(g * slope * 1.1 * puff, 1.0));
    vec3 L = normalize(vec3(-0.45, 0.7, 0.8));
    float diffuse = clamp(dot(N, L), 0.0, 1.0);
    vec3 R = reflect(-L, N);
    // Powers 18 and 4 as products, cheaper than pow's logarithm and exponential.
    float r = clamp(R.z, 0.0, 1.0);
    float r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
    float specular = r8 * r8 * r2;

    vec3 colour = base * mix(1.0, 0.45 + 0.75 * diffuse, puff) + vec3(1.0) * specular * 0.75 * puff;
    float height2 = height * height;
    colour = mix(colour, vec3(1.0), height2 * height2 * 0.18 * uGlow);

#if (MV_SHAPES & 16) != 0
    if (s == 4) {
        float rim = smoothstep(0.55, 0.8, length(p));
        cover *= 0.25 + 0.75 * rim;
        colour = mix(base, vec3(1.0), 0.3 * rim) + specular;
    }
#endif

    // The glow fades out before the quad's border, so no square edge shows.
    float edge = 1.0 - smoothstep(0.75 * uQuadExt, uQuadExt, max(abs(p.x), abs(p.y)));
    float glow = exp(-4.5 * max(d, 0.0)) * uGlow * (1.0 - cover) * edge;
    float alpha = cover + 0.45 * glow;
    colour = colour * cover + base * 1.25 * glow;

    fragColor = vec4(colour * keep, alpha * keep) * vB.a;
#endif
}
)GLSL";

std::string shapeFragmentSource(unsigned shapes) {
    const std::string text = kShapeFragmentSource;
    const std::size_t body = text.find('\n') + 1;
    return text.substr(0, body) + "#define MV_SHAPES " + std::to_string(shapes) + "\n" + text.substr(body);
}

}  // namespace moravelle
