#!/usr/bin/env python3
"""Independent check of the C++ network: recomputes the model's two outputs
with numpy, operator by operator from the .tflite graph (TensorFlow Lite's
semantics, float64), on the exact input the C++ code built from a photo, and
compares with the C++ outputs of every kernel path the processor has.

    reference_check.py --model M.tflite --dump detector_dump --image PHOTO --work DIR
"""
import argparse
import os
import subprocess
import sys

import numpy as np

import tflite

# Largest difference allowed, relative to the output's magnitude when above 1
# (the box regressors are pixels, up to about 100).
TOLERANCE = 1e-4


def same_pad(size, k, stride):
    out = -(-size // stride)
    total = max((out - 1) * stride + k - size, 0)
    return out, total // 2, total - total // 2


def conv2d(x, w, b, stride, padding, depthwise):
    # x [H, W, C]; w tflite layout [O, KH, KW, I] (depthwise [1, KH, KW, C])
    kh, kw = w.shape[1], w.shape[2]
    h, wd = x.shape[0], x.shape[1]
    if padding == 0:  # SAME
        oh, pt, pb = same_pad(h, kh, stride)
        ow, pl, pr = same_pad(wd, kw, stride)
    else:
        oh, ow, pt, pb, pl, pr = (h - kh) // stride + 1, (wd - kw) // stride + 1, 0, 0, 0, 0
    xp = np.pad(x, ((pt, pb), (pl, pr), (0, 0)))
    out = np.zeros((oh, ow, w.shape[0] if not depthwise else w.shape[3]))
    for ky in range(kh):
        for kx in range(kw):
            patch = xp[ky:ky + stride * (oh - 1) + 1:stride, kx:kx + stride * (ow - 1) + 1:stride, :]
            if depthwise:
                out += patch * w[0, ky, kx, :]
            else:
                out += patch @ w[:, ky, kx, :].T
    return out + b


def act(x, code):
    if code == 0:
        return x
    if code == 1:
        return np.maximum(x, 0)
    raise ValueError("activation %d" % code)


def resize_bilinear_half_pixel(x, oh, ow):
    h, w = x.shape[:2]

    def axis(n_out, n_in):
        src = (np.arange(n_out) + 0.5) * (n_in / n_out) - 0.5
        lo = np.floor(src)
        frac = src - lo
        i0 = np.clip(lo, 0, n_in - 1).astype(int)
        i1 = np.clip(lo + 1, 0, n_in - 1).astype(int)
        return i0, i1, frac
    y0, y1, fy = axis(oh, h)
    x0, x1, fx = axis(ow, w)
    top = x[y0][:, x0] * (1 - fx)[None, :, None] + x[y0][:, x1] * fx[None, :, None]
    bot = x[y1][:, x0] * (1 - fx)[None, :, None] + x[y1][:, x1] * fx[None, :, None]
    return top * (1 - fy)[:, None, None] + bot * fy[:, None, None]


def run(model, image):
    vals = {model.inputs[0]: image}

    def const(t):
        return np.array(model.tensors[t].values(), dtype=np.float64).reshape(model.tensors[t].shape)

    for op in model.operators:
        name, o = op.name, op.options
        if name == "DEQUANTIZE":
            vals[op.outputs[0]] = const(op.inputs[0])
            continue
        x = vals[op.inputs[0]]
        if name == "CONV_2D":
            y = act(conv2d(x, vals[op.inputs[1]], vals[op.inputs[2]], o.scalar(1, "i"),
                           o.scalar(0, "b"), False), o.scalar(3, "b"))
        elif name == "DEPTHWISE_CONV_2D":
            y = act(conv2d(x, vals[op.inputs[1]], vals[op.inputs[2]], o.scalar(1, "i"),
                           o.scalar(0, "b"), True), o.scalar(4, "b"))
        elif name == "RELU":
            y = np.maximum(x, 0)
        elif name == "ADD":
            y = act(x + vals[op.inputs[1]], o.scalar(0, "b") if o else 0)
        elif name == "PAD":
            pads = const(op.inputs[1]).astype(int)[1:]  # drop the batch axis
            y = np.pad(x, [tuple(p) for p in pads])
        elif name == "MAX_POOL_2D":
            s, k = o.scalar(1, "i"), o.scalar(3, "i")
            oh, ow = x.shape[0] // s, x.shape[1] // s
            y = np.full((oh, ow, x.shape[2]), -np.inf)
            for ky in range(k):
                for kx in range(k):
                    y = np.maximum(y, x[ky:ky + s * oh:s, kx:kx + s * ow:s])
        elif name == "RESIZE_BILINEAR":
            if o.scalar(2, "b") or not o.scalar(3, "b"):
                raise ValueError("resize mode")
            y = resize_bilinear_half_pixel(x, x.shape[0] * 2, x.shape[1] * 2)
        elif name == "RESHAPE":
            y = x.reshape(-1, x.shape[-1])
        else:
            raise ValueError("operator %s" % name)
        vals[op.outputs[0]] = y
    out = {}
    for t in model.outputs:
        v = vals[t]
        out["scores" if v.shape[-1] == 1 else "boxes"] = v.reshape(-1, v.shape[-1])
    return out


def decode(ref, w, h, scale, picture, min_score):
    """Candidates from the raw outputs: one anchor per cell of the stride-4
    grid at the cell's centre; box centre and landmarks are offsets from it,
    all in network pixels, divided by the picture's scale. Boxes centred off
    the picture (in the padding) are not candidates."""
    gw, gh = w // 4, h // 4
    gy, gx = np.mgrid[0:gh, 0:gw]
    ax = ((gx + 0.5) * 4).reshape(-1)
    ay = ((gy + 0.5) * 4).reshape(-1)
    score = 1 / (1 + np.exp(-np.clip(ref["scores"][:, 0], -100, 100)))
    r = ref["boxes"]
    out = np.zeros((len(score), 17))
    out[:, 0] = score
    out[:, 1] = (ax + r[:, 0]) / scale
    out[:, 2] = (ay + r[:, 1]) / scale
    out[:, 3] = r[:, 2] / scale
    out[:, 4] = r[:, 3] / scale
    for k in range(6):
        out[:, 5 + 2 * k] = (ax + r[:, 4 + 2 * k]) / scale
        out[:, 6 + 2 * k] = (ay + r[:, 5 + 2 * k]) / scale
    keep = ((score >= min_score) & (out[:, 1] >= 0) & (out[:, 1] < picture[0]) &
            (out[:, 2] >= 0) & (out[:, 2] < picture[1]) & (out[:, 3] > 0) & (out[:, 4] > 0))
    return out[keep]


def check_decoding(ref, w, h, scale, picture, path):
    got = np.fromfile(path, dtype=np.float32).astype(np.float64).reshape(-1, 17)
    # Candidates right at the 0.2 floor may fall either side with float noise.
    want = decode(ref, w, h, scale, picture, 0.21)
    got_strong = got[got[:, 0] >= 0.21]
    ok = len(want) > 0 and len(got_strong) == len(want)
    worst = 0.0
    for c in want:
        d = np.abs(got - c).max(axis=1)
        worst = max(worst, d.min())
    ok = ok and worst <= 1e-2
    print("decoding: %d candidates (reference %d), largest difference %.3g px" %
          (len(got_strong), len(want), worst))
    return not ok


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--model", required=True)
    ap.add_argument("--dump", required=True)
    ap.add_argument("--image", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--long-side", type=int, default=480)
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    for f in os.listdir(a.work):
        os.remove(os.path.join(a.work, f))
    r = subprocess.run([a.dump, a.image, a.work, str(a.long_side)], check=True,
                       capture_output=True, text=True)
    fields = r.stdout.split()
    w, h, scale = int(fields[0]), int(fields[1]), float(fields[2])
    picture = int(fields[3]), int(fields[4])
    image = np.fromfile(os.path.join(a.work, "input.f32"), dtype=np.float32).astype(np.float64)
    image = image.reshape(h, w, 3)
    if image.min() < -1.0001 or image.max() > 1.0001 or image.std() < 0.05:
        sys.exit("reference_check: the network input is not a normalised photo")
    ref = run(tflite.load(a.model), image)
    failed, checked = False, 0
    for path in ("sse2", "avx2", "avx512"):
        for key, ch in (("scores", 1), ("boxes", 16)):
            f = os.path.join(a.work, "%s_%s.f32" % (key, path))
            if not os.path.exists(f):
                if key == "scores":
                    print("%s: not supported by this processor, not checked" % path)
                continue
            got = np.fromfile(f, dtype=np.float32).astype(np.float64).reshape(-1, ch)
            if got.shape != ref[key].shape:
                print("%s %s: shape %s, expected %s" % (path, key, got.shape, ref[key].shape))
                failed = True
                continue
            err = (np.abs(got - ref[key]) / np.maximum(1.0, np.abs(ref[key]))).max()
            checked += 1
            print("%s %s: %d values, max |difference| / max(1, |value|) %.3g (range %.3g..%.3g)" %
                  (path, key, got.size, err, ref[key].min(), ref[key].max()))
            failed |= not err <= TOLERANCE
    faces = int((1 / (1 + np.exp(-np.clip(ref["scores"], -100, 100))) > 0.5).sum())
    failed |= check_decoding(ref, w, h, scale, picture, os.path.join(a.work, "candidates.f32"))
    print("input %dx%d, %d cells above 0.5" % (w, h, faces))
    if checked < 2 or faces == 0:
        failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
