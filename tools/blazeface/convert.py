#!/usr/bin/env python3
"""Turns MediaPipe's BlazeFace full-range model (.tflite) into a C++ source
file: the tensor list, the fused layer list and the weights as fp16 bits in the
packed layouts of fx/face/cnn's kernels. Runs at build time; standard library
only.

    convert.py MODEL.tflite OUT.cpp
"""
import os
import struct
import sys

import tflite

LANES = 8


def padded(c):
    return (c + LANES - 1) // LANES * LANES


class Converter:
    def __init__(self, model):
        self.m = model
        self.weights = []          # fp16 bit patterns
        self.layers = []
        self.tensor_ids = {}       # tflite tensor -> our tensor index
        self.tensors = []          # (scale, channels)
        self.consumers = {}
        self.producer = {}
        self.constants = {}        # DEQUANTIZE outputs -> fp16 source tensor
        for i, op in enumerate(model.operators):
            for t in op.inputs:
                self.consumers.setdefault(t, []).append(i)
            for t in op.outputs:
                self.producer[t] = i
            if op.name == "DEQUANTIZE":
                self.constants[op.outputs[0]] = model.tensors[op.inputs[0]]
        self.input_hw = model.tensors[model.inputs[0]].shape[1]

    # -- weights -------------------------------------------------------------
    def const(self, t):
        src = self.constants.get(t, self.m.tensors[t])
        if not src.data:
            raise ValueError("tensor %d is not constant" % t)
        return src.values(), src.shape

    def emit(self, values):
        off = len(self.weights)
        self.weights.extend(struct.unpack("<%dH" % len(values), struct.pack("<%de" % len(values), *values)))
        return off

    def bias(self, t, cout):
        b, _ = self.const(t)
        return self.emit(list(b) + [0.0] * (padded(cout) - cout))

    # -- tensors -------------------------------------------------------------
    def tensor(self, t):
        if t not in self.tensor_ids:
            shape = self.m.tensors[t].shape
            scale = self.input_hw // shape[1]
            self.tensor_ids[t] = len(self.tensors)
            self.tensors.append((scale, shape[3]))
        return self.tensor_ids[t]

    def only_consumer(self, t, name):
        c = self.consumers.get(t, [])
        if len(c) == 1 and self.m.operators[c[0]].name == name:
            return c[0]
        return None

    # -- layers --------------------------------------------------------------
    def run(self):
        m = self.m
        done = set()
        self.tensor(m.inputs[0])
        for i, op in enumerate(m.operators):
            if i in done or op.name in ("DEQUANTIZE", "RESHAPE"):
                continue
            if op.name in ("CONV_2D", "DEPTHWISE_CONV_2D"):
                self.conv(i, op, done)
            elif op.name == "MAX_POOL_2D":
                o = op.options
                if (o.scalar(1, "i"), o.scalar(3, "i")) != (2, 2):
                    raise ValueError("op %d: only 2x2/2 max pooling" % i)
                self.layer("MaxPool2x2", op.inputs[0], op.outputs[0], stride=2)
            elif op.name == "RESIZE_BILINEAR":
                o = op.options
                if o.scalar(2, "b") or not o.scalar(3, "b"):
                    raise ValueError("op %d: expected half-pixel centres" % i)
                self.layer("Upsample2x", op.inputs[0], op.outputs[0])
            elif op.name == "PAD":
                # Channel padding feeding a residual add; the add reads the
                # unpadded tensor instead (the missing channels add zero).
                pads, _ = self.const(op.inputs[1])
                if list(pads[:6]) != [0] * 6 or pads[6] != 0:
                    raise ValueError("op %d: only trailing channel padding" % i)
                if any(m.operators[c].name != "ADD" for c in self.consumers[op.outputs[0]]):
                    raise ValueError("op %d: channel padding outside a residual" % i)
            else:
                raise ValueError("op %d: unsupported operator %s" % (i, op.name))
        self.finish()
        outs = [m.tensors[t] for t in m.outputs]
        score = box = None
        for t in m.outputs:
            src = m.operators[self.producer[t]].inputs[0]
            if m.tensors[t].shape[-1] == 1:
                score = self.tensor_ids[src]
            else:
                box = self.tensor_ids[src]
        if score is None or box is None or len(outs) != 2:
            raise ValueError("unexpected outputs")
        return score, box

    def resolve_residual(self, t):
        """The tensor to add, looking through channel padding."""
        p = self.producer.get(t)
        if p is not None and self.m.operators[p].name == "PAD":
            return self.m.operators[p].inputs[0]
        return t

    def conv(self, i, op, done):
        m = self.m
        w, wshape = self.const(op.inputs[1])
        cout = wshape[0] if op.name == "CONV_2D" else wshape[3]
        x = op.inputs[0]
        cin = m.tensors[x].shape[3]
        o = op.options
        stride = o.scalar(1, "i")
        act = o.scalar(3 if op.name == "CONV_2D" else 4, "b")
        if act not in (0, 1):
            raise ValueError("op %d: unsupported activation" % i)
        out = op.outputs[0]
        relu, relu_first, residual = act == 1, False, None
        r = self.only_consumer(out, "RELU")
        if r is not None and not relu:
            done.add(r)
            relu, out = True, m.operators[r].outputs[0]
        a = self.only_consumer(out, "ADD")
        if a is not None and op.name == "CONV_2D" and wshape[1] == 1:
            done.add(a)
            ins = m.operators[a].inputs
            residual = self.resolve_residual(ins[1] if ins[0] == out else ins[0])
            relu_first = relu
            relu = False
            out = m.operators[a].outputs[0]
            r = self.only_consumer(out, "RELU")
            if r is not None:
                if relu_first:
                    raise ValueError("op %d: ReLU on both sides of a residual" % i)
                done.add(r)
                relu, out = True, m.operators[r].outputs[0]
        if relu_first:
            relu = True
        cp, ip = padded(cout), padded(cin)
        if op.name == "DEPTHWISE_CONV_2D":
            if cout != cin or wshape[1:3] != [3, 3]:
                raise ValueError("op %d: unexpected depthwise shape" % i)
            packed = []
            for k in range(9):
                packed += [w[k * cout + c] if c < cout else 0.0 for c in range(cp)]
            kind = "Depthwise3x3"
        elif wshape[1:3] == [3, 3]:
            if cin != 3 or stride != 2 or x != m.inputs[0]:
                raise ValueError("op %d: only the input convolution is 3x3" % i)
            packed = []
            for blk in range(0, cp, LANES):
                for k in range(9):
                    for ci in range(3):
                        packed += [w[(co * 9 + k) * 3 + ci] if co < cout else 0.0
                                   for co in range(blk, blk + LANES)]
            kind = "Conv3x3S2"
        elif wshape[1:3] == [1, 1]:
            if stride != 1:
                raise ValueError("op %d: strided 1x1 convolution" % i)
            packed = []
            for blk in range(0, cp, LANES):
                for ci in range(ip):
                    packed += [w[co * cin + ci] if co < cout and ci < cin else 0.0
                               for co in range(blk, blk + LANES)]
            kind = "Pointwise"
        else:
            raise ValueError("op %d: unsupported kernel %s" % (i, wshape))
        woff = self.emit(packed)
        boff = self.bias(op.inputs[2], cout)
        self.layer(kind, x, out, stride=stride, relu=relu, relu_first=relu_first,
                   residual=residual, cin=cin, cout=cout, weights=woff, bias=boff)

    def layer(self, kind, x, out, stride=1, relu=False, relu_first=False,
              residual=None, cin=None, cout=None, weights=0, bias=0):
        # A layer runs where the last operator it absorbed ran: a residual
        # added into a convolution may be produced after the convolution.
        m = self.m
        position = self.producer[out]
        cin = cin if cin is not None else m.tensors[x].shape[3]
        cout = cout if cout is not None else m.tensors[out].shape[3]
        self.layers.append((position, (kind, stride, int(relu), int(relu_first), x,
                            residual, out, cin, cout, weights, bias)))

    def finish(self):
        """Layers in execution order, a depthwise layer merged into the 1x1
        convolution that alone reads it, tensors numbered in order of use."""
        ordered = [l for _, l in sorted(self.layers, key=lambda p: p[0])]
        readers = {}
        for l in ordered:
            for t in (l[4], l[5]):
                if t is not None:
                    readers[t] = readers.get(t, 0) + 1
        merged, i = [], 0
        while i < len(ordered):
            l = ordered[i]
            n = ordered[i + 1] if i + 1 < len(ordered) else None
            if (l[0] == "Depthwise3x3" and not l[2] and n is not None and n[0] == "Pointwise"
                    and n[4] == l[6] and readers[l[6]] == 1):
                # (kind, stride, relu, reluFirst, in, residual, out, cin, cout, dw, db, pw, pb)
                merged.append(("DepthwisePointwise", l[1], n[2], n[3], l[4], n[5], n[6], l[7], n[8],
                               l[9], l[10], n[9], n[10]))
                i += 2
                continue
            merged.append(l + (0, 0))
            i += 1
        rows = []
        for l in merged:
            x, res, out = l[4], l[5], l[6]
            rows.append(l[:4] + (self.tensor(x), self.tensor(res) if res is not None else -1,
                                 self.tensor(out)) + l[7:])
        self.layers = rows


def write(path, conv, score, box, source_name):
    lines = ["// Generated by tools/blazeface/convert.py from %s. Do not edit." % source_name,
             "// MediaPipe BlazeFace full-range face detector, Apache-2.0.",
             '#include "fx/face/cnn/graph.h"', "", "namespace fx::cnn {", ""]
    lines.append("const TensorDesc kTensors[] = {")
    lines += ["  {%d, %d}," % t for t in conv.tensors]
    lines.append("};")
    lines.append("const int kTensorCount = %d;" % len(conv.tensors))
    lines.append("const LayerDesc kLayers[] = {")
    for l in conv.layers:
        lines.append("  {LayerKind::%s, %d, %d, %d, %d, %d, %d, %d, %d, %du, %du, %du, %du}," % l)
    lines.append("};")
    lines.append("const int kLayerCount = %d;" % len(conv.layers))
    lines.append("const int kInputTensor = 0;")
    lines.append("const int kScoreTensor = %d;" % score)
    lines.append("const int kBoxTensor = %d;" % box)
    lines.append("const uint32_t kWeightCount = %du;" % len(conv.weights))
    lines.append("const uint16_t kWeightData[] = {")
    w = conv.weights
    for i in range(0, len(w), 24):
        lines.append(",".join(str(v) for v in w[i:i + 24]) + ",")
    lines.append("};")
    lines += ["", "}  // namespace fx::cnn", ""]
    with open(path + ".tmp", "w") as f:
        f.write("\n".join(lines))
    os.replace(path + ".tmp", path)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: convert.py MODEL.tflite OUT.cpp")
    try:
        model = tflite.load(sys.argv[1])
        conv = Converter(model)
        score, box = conv.run()
    except (ValueError, OSError, struct.error) as e:
        sys.exit("convert.py: %s: %s" % (sys.argv[1], e))
    write(sys.argv[2], conv, score, box, sys.argv[1].rsplit("/", 1)[-1])
    print("convert.py: %d layers, %d tensors, %d weights" % (len(conv.layers), len(conv.tensors), len(conv.weights)))


if __name__ == "__main__":
    main()
