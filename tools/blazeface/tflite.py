"""Minimal reader of TensorFlow Lite flatbuffers (the public schema's field
numbers), enough for the convolutional face detector: tensors, buffers and
operators with their options. Standard library only."""
import struct

# BuiltinOperator codes used by the detector.
OP_NAMES = {0: "ADD", 2: "CONCATENATION", 3: "CONV_2D", 4: "DEPTHWISE_CONV_2D",
            6: "DEQUANTIZE", 14: "LOGISTIC", 17: "MAX_POOL_2D", 19: "RELU",
            22: "RESHAPE", 23: "RESIZE_BILINEAR", 34: "PAD", 54: "PRELU"}
# TensorType codes.
FLOAT32, FLOAT16, INT32 = 0, 1, 2


class Table:
    def __init__(self, buf, pos):
        self.buf, self.pos = buf, pos
        vt = pos - struct.unpack_from("<i", buf, pos)[0]
        vsize = struct.unpack_from("<H", buf, vt)[0]
        self.fields = [struct.unpack_from("<H", buf, vt + 4 + 2 * i)[0]
                       for i in range((vsize - 4) // 2)]

    def _off(self, field):
        return self.fields[field] if field < len(self.fields) else 0

    def scalar(self, field, fmt, default=0):
        o = self._off(field)
        return struct.unpack_from("<" + fmt, self.buf, self.pos + o)[0] if o else default

    def _ref(self, field):
        o = self._off(field)
        if not o:
            return None
        p = self.pos + o
        return p + struct.unpack_from("<I", self.buf, p)[0]

    def table(self, field):
        p = self._ref(field)
        return Table(self.buf, p) if p is not None else None

    def vector(self, field):
        """(start, length) of a vector field, or None."""
        p = self._ref(field)
        if p is None:
            return None
        return p + 4, struct.unpack_from("<I", self.buf, p)[0]

    def scalars(self, field, fmt):
        v = self.vector(field)
        if v is None:
            return []
        start, n = v
        return list(struct.unpack_from("<%d%s" % (n, fmt), self.buf, start))

    def tables(self, field):
        v = self.vector(field)
        if v is None:
            return []
        start, n = v
        return [Table(self.buf, start + 4 * i + struct.unpack_from("<I", self.buf, start + 4 * i)[0])
                for i in range(n)]

    def string(self, field):
        v = self.vector(field)
        if v is None:
            return ""
        start, n = v
        return self.buf[start:start + n].decode("utf-8", "replace")

    def bytes(self, field):
        v = self.vector(field)
        if v is None:
            return b""
        start, n = v
        return self.buf[start:start + n]


class Tensor:
    def __init__(self, t, buffers):
        self.shape = t.scalars(0, "i")
        self.type = t.scalar(1, "b")
        self.name = t.string(3)
        self.data = buffers[t.scalar(2, "I")]

    def values(self):
        """Constant contents as a flat list of floats (fp16 widened exactly)."""
        n = 1
        for s in self.shape:
            n *= s
        if self.type == FLOAT32:
            return list(struct.unpack_from("<%df" % n, self.data))
        if self.type == FLOAT16:
            return list(struct.unpack_from("<%de" % n, self.data))
        if self.type == INT32:
            return list(struct.unpack_from("<%di" % n, self.data))
        raise ValueError("tensor %s: unsupported type %d" % (self.name, self.type))


class Operator:
    def __init__(self, o, codes):
        self.code = codes[o.scalar(0, "I")]
        self.name = OP_NAMES.get(self.code, "OP%d" % self.code)
        self.inputs = o.scalars(1, "i")
        self.outputs = o.scalars(2, "i")
        self.options = o.table(4)


class Model:
    def __init__(self, data):
        if len(data) < 8 or data[4:8] != b"TFL3":
            raise ValueError("not a TensorFlow Lite model")
        root = Table(data, struct.unpack_from("<I", data, 0)[0])
        codes = []
        for c in root.tables(1):
            code = c.scalar(3, "i")
            codes.append(max(code, c.scalar(0, "b")))
        buffers = [b.bytes(0) for b in root.tables(4)]
        graphs = root.tables(2)
        if len(graphs) != 1:
            raise ValueError("expected one subgraph, found %d" % len(graphs))
        g = graphs[0]
        self.tensors = [Tensor(t, buffers) for t in g.tables(0)]
        self.inputs = g.scalars(1, "i")
        self.outputs = g.scalars(2, "i")
        self.operators = [Operator(o, codes) for o in g.tables(3)]


def load(path):
    with open(path, "rb") as f:
        return Model(f.read())
