"""Reads the interface description (interface.def) into a small model.

The core's generator and, later, the application's bindings generator both
start from this model, so the two sides cannot drift apart.
"""
import re
from dataclasses import dataclass, field

SCALARS = {"string", "bool", "u16", "u32", "u64", "i64", "bytes", "void", "observer"}


@dataclass
class Type:
    kind: str            # scalar name, "option", "list", "map", "record", "enum", "object"
    name: str = ""       # record/enum name, or the scalar itself
    inner: "Type" = None

    def text(self):
        if self.kind == "option":
            return "option<%s>" % self.inner.text()
        if self.kind == "list":
            return "list<%s>" % self.inner.text()
        if self.kind == "map":
            return "map<string,%s>" % self.inner.text()
        return self.name


@dataclass
class Arg:
    name: str
    type: Type


@dataclass
class Function:
    kind: str            # "constructor", "method", "callback"
    name: str
    args: list
    result: Type
    sync: bool = False
    pending: bool = False   # no body yet: the core exports no entry point
    adapter: bool = False   # the body is a hand-written adapter, not the core object's method


@dataclass
class Record:
    name: str
    fields: list = field(default_factory=list)


@dataclass
class Enum:
    name: str
    cases: list


@dataclass
class Interface:
    contract: int = 0
    enums: dict = field(default_factory=dict)
    records: dict = field(default_factory=dict)
    constructor: Function = None
    methods: list = field(default_factory=list)
    callbacks: list = field(default_factory=list)


class DefinitionError(Exception):
    pass


def _split_top(text):
    parts, depth, cur = [], 0, ""
    for ch in text:
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth -= 1
        if ch == "," and depth == 0:
            parts.append(cur)
            cur = ""
        else:
            cur += ch
    if cur.strip():
        parts.append(cur)
    return [p.strip() for p in parts]


def _parse_type(text, iface, where):
    text = text.strip()
    m = re.fullmatch(r"(option|list)<(.*)>", text)
    if m:
        return Type(m.group(1), inner=_parse_type(m.group(2), iface, where))
    m = re.fullmatch(r"map<string,(.*)>", text)
    if m:
        return Type("map", inner=_parse_type(m.group(1), iface, where))
    if text in SCALARS:
        return Type(text, name=text)
    if text == "MorvaCore":
        return Type("object", name=text)
    if re.fullmatch(r"[A-Z]\w*", text):
        return Type("named", name=text)   # resolved once every line is read
    raise DefinitionError("%s: unknown type %r" % (where, text))


def _resolve(t, iface, where):
    if t.kind == "named":
        if t.name in iface.records:
            t.kind = "record"
        elif t.name in iface.enums:
            t.kind = "enum"
        else:
            raise DefinitionError("%s: unknown record or enum %r" % (where, t.name))
    if t.inner is not None:
        _resolve(t.inner, iface, where)


def _parse_function(kind, rest, iface, where):
    m = re.fullmatch(r"(\w+)\((.*)\)\s*(?:->\s*(\S+))?((?:\s+\w+)*)\s*", rest)
    if not m:
        raise DefinitionError("%s: cannot read %r" % (where, rest))
    name, args_text, result, flag_text = m.groups()
    flags = flag_text.split()
    unknown = [f for f in flags if f not in ("sync", "pending", "adapter")]
    if unknown or len(set(flags)) != len(flags):
        raise DefinitionError("%s: unknown or repeated flag in %r" % (where, rest))
    if kind != "method" and (set(flags) - {"sync"}):
        raise DefinitionError("%s: only methods may be pending or have an adapter" % where)
    args = []
    for a in _split_top(args_text):
        an, at = a.split(None, 1)
        args.append(Arg(an, _parse_type(at, iface, where)))
    res = _parse_type(result or "void", iface, where)
    return Function(kind, name, args, res, "sync" in flags, "pending" in flags, "adapter" in flags)


def load(path):
    iface = Interface()
    current = None
    with open(path, encoding="utf-8") as f:
        for lineno, raw in enumerate(f, 1):
            where = "%s:%d" % (path, lineno)
            line = raw.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            if line.startswith("  "):
                if current is None:
                    raise DefinitionError("%s: field outside a record" % where)
                fname, ftype = line.split(None, 1)
                current.fields.append(Arg(fname, _parse_type(ftype, iface, where)))
                continue
            current = None
            word, _, rest = line.partition(" ")
            if word == "contract":
                iface.contract = int(rest)
            elif word == "enum":
                name, _, cases = rest.partition(":")
                iface.enums[name.strip()] = Enum(name.strip(), cases.split())
            elif word == "record":
                current = Record(rest.strip())
                iface.records[current.name] = current
            elif word in ("constructor", "method", "callback"):
                fn = _parse_function(word, rest, iface, where)
                if word == "constructor":
                    iface.constructor = fn
                elif word == "method":
                    iface.methods.append(fn)
                else:
                    iface.callbacks.append(fn)
            else:
                raise DefinitionError("%s: unknown line %r" % (where, line))
    for r in iface.records.values():
        for fl in r.fields:
            _resolve(fl.type, iface, "record " + r.name)
    for fn in [iface.constructor] + iface.methods + iface.callbacks:
        for a in fn.args:
            _resolve(a.type, iface, fn.name)
        _resolve(fn.result, iface, fn.name)
    names = [m.name for m in iface.methods]
    if len(set(names)) != len(names):
        raise DefinitionError("a method name occurs twice")
    return iface


# ---- checksums -------------------------------------------------------------

def _type_signature(t, iface, depth=0):
    """Text of a type for a signature: records and enums are spelled out so
    that a change of a field or a case changes every signature that uses it."""
    if t.kind == "record":
        r = iface.records[t.name]
        fields = ",".join("%s:%s" % (f.name, _type_signature(f.type, iface, depth + 1)) for f in r.fields)
        return "%s{%s}" % (r.name, fields)
    if t.kind == "enum":
        return "%s(%s)" % (t.name, "|".join(iface.enums[t.name].cases))
    if t.kind == "option":
        return "option<%s>" % _type_signature(t.inner, iface, depth)
    if t.kind == "list":
        return "list<%s>" % _type_signature(t.inner, iface, depth)
    if t.kind == "map":
        return "map<string,%s>" % _type_signature(t.inner, iface, depth)
    return t.name


def signature_text(fn, iface):
    owner = "RemoteUpdateObserver" if fn.kind == "callback" else "MorvaCore"
    args = ", ".join("%s: %s" % (a.name, _type_signature(a.type, iface)) for a in fn.args)
    text = "morva.ffi/%d %s %s::%s(%s) -> %s" % (
        iface.contract, fn.kind, owner, fn.name, args, _type_signature(fn.result, iface))
    if fn.kind != "callback":
        text += " throws MorvaError"
        text += " sync" if fn.sync or fn.kind == "constructor" else " async"
    data = text.encode("utf-8")
    if len(data) > 16384:
        raise DefinitionError("signature of %s exceeds 16384 bytes" % fn.name)
    return data


def fold_checksum(data):
    h = 0xCBF29CE484222325
    for b in data:
        h ^= b
        h = (h * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return (h ^ (h >> 16) ^ (h >> 32) ^ (h >> 48)) & 0xFFFF


def checksum_items(iface):
    """The 224 items in the order the application checks them."""
    items = [("morva_lib_checksum_method_morvacore_" + m.name, m) for m in iface.methods]
    items.append(("morva_lib_checksum_constructor_morvacore_" + iface.constructor.name, iface.constructor))
    items += [("morva_lib_checksum_method_remoteupdateobserver_" + c.name, c) for c in iface.callbacks]
    return items
