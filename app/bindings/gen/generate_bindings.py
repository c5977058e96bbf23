#!/usr/bin/env python3
"""Generates the application's side of the call interface from interface.def.

  generate_bindings.py interface.def --out DIR

writes into DIR/morva/app/bindings/ (only files whose text changed):
  interface_items.h/.cpp     contract version, the 224 expected checksums in
                             the order of the start-up check, the export
                             names of the 216 methods
  records.h/.cpp             records and enums with codecs, equality, hashing
  remote_update_observer.h   the observer interface the application implements
  observer_table.cpp         the function table the core calls it through
  morva_core_protocol.h      MorvaCoreProtocol and the narrower client interfaces
  morva_core_methods.inc     the method declarations inside class MorvaCore
  morva_core_methods.cpp     one wrapper per method

The model of the description and the checksum rule are the core generator's
(core/ffi/gen/interface_model.py), so both halves compute the same values.
Generation fails when a method of the catalogue ends up without a wrapper.
"""
import argparse
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def load_model(path):
    """The core generator's model and its shared helpers (file writing,
    record order, identifier escaping)."""
    sys.path.insert(0, path)
    import interface_model  # noqa: E402
    import generate_core  # noqa: E402
    return interface_model, generate_core


im = None
gc = None

NS = "morva::app::bindings"

# Text that must be kept in wiped memory on this side: arguments by name...
SECRET_ARGS = {"passphrase", "pair_code", "key_b64", "link"}
# ...and record fields by (record, field).
SECRET_FIELDS = {
    ("NoteSession", "token"), ("NoteSession", "ck_b64"),
    ("PageSession", "token"), ("PageSession", "ck_b64"),
    ("PageRoomKey", "ck_b64"),
    ("VaultSession", "token"), ("VaultSession", "vk_b64"),
    ("BatchToken", "token"),
    ("NotebookShareResult", "link"), ("NoteInviteResult", "link"),
    ("DeviceLinkResult", "code"),
}

# Arguments that must hold one JSON object: the bindings refuse anything else
# before the core sees it, since the core would otherwise write null fields
# into the record with the empty id.
def json_object_arg(method):
    if re.fullmatch(r"structure_upsert_\w+", method.name) or re.fullmatch(r"structure_patch_\w+_fields", method.name):
        for a in method.args:
            if a.name.endswith("_json"):
                return a.name
    return None


# The narrower interfaces other parts of the application hold the core by,
# in each interface's order.
CLIENT_INTERFACES = [
    ("NoteCatalogFFIClient", ["note_catalog_window_json", "note_catalog_apply_local_json",
                              "note_catalog_bootstrap_body_json", "note_catalog_duplicate_body_json"]),
    ("NoteCatalogMoveFFIClient", ["note_catalog_move_json", "note_catalog_resume_moves_json"]),
    ("NoteBridgeFFIClient", ["note_bridge_upsert_json", "note_bridge_claim_json", "note_bridge_mark_legacy_done",
                             "note_bridge_apply_catalog_json", "note_bridge_complete"]),
    ("NoteCatalogMigrationFFIClient", ["note_catalog_migration_state_json"]),
    ("NoteCatalogMigrationWorkflowFFIClient", [
        "identity_pub_hex", "note_catalog_migration_state_json", "note_catalog_migration_preflight_json",
        "note_catalog_migration_advance_json", "note_catalog_migration_backfill_json",
        "note_catalog_migration_publish_projection_json", "note_catalog_migration_attest_projection_json",
        "relay_activate_structure_schema_v3_gate", "relay_activate_note_catalog_schema_v4_gate",
        "structure_tombstone_pages", "structure_persist"]),
    ("NoteDerivedReferenceFFIClient", ["body_derived_references_json"]),
    ("NoteDerivedFFIClient", ["note_derived_upsert_json", "note_derived_delete", "note_derived_rebuild_clear_json",
                              "note_derived_rebuild_batch_json"]),
    ("TaskMigrationCoreTransport", ["structure_task_migration_step", "get_page_doc", "body_plaintext"]),
    ("TaskMigrationChartTransport", ["get_page_doc", "body_plaintext", "sevo_text_edit_session_open_stored_v2_json",
                                     "body_text_edit_session_close"]),
]

SCALAR = {"bool": "bool", "u16": "uint16_t", "u32": "uint32_t", "u64": "uint64_t", "i64": "int64_t"}
C_SCALAR = {"u32": "uint32_t", "u64": "uint64_t", "i64": "int64_t", "observer": "uint64_t"}

def ident(name):
    return gc.ident(name)


def case_name(c):
    return "k" + c


def cpp_type(t, secret=False):
    if t.kind == "option":
        return "std::optional<%s>" % cpp_type(t.inner, secret)
    if t.kind == "list":
        return "std::vector<%s>" % cpp_type(t.inner)
    if t.kind == "map":
        return "std::map<std::string, %s>" % cpp_type(t.inner)
    if t.kind in ("record", "enum"):
        return t.name
    if t.kind == "string":
        return "SecretText" if secret else "std::string"
    if t.kind == "bytes":
        return "std::vector<uint8_t>"
    if t.kind == "void":
        return "void"
    if t.kind == "observer":
        return "std::shared_ptr<RemoteUpdateObserver>"
    return SCALAR[t.kind]


def completion(t):
    return {"void": "kVoid", "bool": "kI8", "u32": "kU32", "u64": "kU64", "i64": "kI64"}.get(t.kind, "kBuffer")


def write(path, text):
    gc.write(path, text)


HEADER = "// Generated from interface.def by app/bindings/gen/generate_bindings.py; do not edit.\n"


# ---- interface items ---------------------------------------------------------------

def gen_items_h(iface):
    return HEADER + """#pragma once
#include <cstddef>
#include <cstdint>

namespace %s {

// One item of the start-up check: the export that returns the core's
// checksum and the value this application was built with.
struct InterfaceItem {
  const char* export_name;
  uint16_t checksum;
};

inline constexpr uint32_t kContractVersion = %du;
inline constexpr size_t kMethodCount = %d;
inline constexpr size_t kInterfaceItemCount = %d;
inline constexpr const char* kConstructorExport = "morva_lib_fn_constructor_morvacore_%s";

// The methods first in catalogue order, then the constructor, then the
// observer operations in interface order.
extern const InterfaceItem kInterfaceItems[kInterfaceItemCount];
// The entry point of each method, in catalogue order.
extern const char* const kMethodExports[kMethodCount];
extern const char* const kMethodNames[kMethodCount];

}  // namespace %s
""" % (NS, iface.contract, len(iface.methods), len(im.checksum_items(iface)), iface.constructor.name, NS)


def gen_items_cpp(iface):
    o = [HEADER, '#include "morva/app/bindings/interface_items.h"\n', "namespace %s {\n" % NS,
         "const InterfaceItem kInterfaceItems[kInterfaceItemCount] = {"]
    for name, fn in im.checksum_items(iface):
        o.append('    {"%s", %d},' % (name, im.fold_checksum(im.signature_text(fn, iface))))
    o.append("};\n\nconst char* const kMethodExports[kMethodCount] = {")
    for m in iface.methods:
        o.append('    "morva_lib_fn_method_morvacore_%s",' % m.name)
    o.append("};\n\nconst char* const kMethodNames[kMethodCount] = {")
    for m in iface.methods:
        o.append('    "%s",' % m.name)
    o.append("};\n\n}  // namespace %s" % NS)
    return "\n".join(o) + "\n"


# ---- records -------------------------------------------------------------------------

def record_order(iface):
    return gc.record_order(iface)


def holds_secret(rec, iface, seen=()):
    for f in rec.fields:
        if (rec.name, f.name) in SECRET_FIELDS:
            return True
        t = f.type
        while t.inner is not None:
            t = t.inner
        if t.kind == "record" and t.name not in seen and holds_secret(iface.records[t.name], iface, seen + (rec.name,)):
            return True
    return False


def gen_records_h(iface):
    o = [HEADER, """#pragma once
// The records and enums that cross the call interface: plain values with
// member-wise equality and hashing, their fields in the order of the
// description (nothing on the wire names a field).
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "morva/app/bindings/codec.h"
#include "morva/app/bindings/hashing.h"
#include "morva/app/bindings/secret_text.h"

namespace %s {
""" % NS]
    for e in iface.enums.values():
        o.append("enum class %s : int32_t { %s };" % (
            e.name, ", ".join("%s = %d" % (case_name(c), i + 1) for i, c in enumerate(e.cases))))
        o.append("template <>\nstruct Codec<%s> {\n"
                 "  static void write(BufferWriter& w, %s v) { w.put_int<int32_t>(static_cast<int32_t>(v)); }\n"
                 "  static Lift<%s> read(BufferReader& r) {\n"
                 "    auto v = read_enum_case(r, %d);\n"
                 "    if (!v) return support::fail(std::move(v.error()));\n"
                 "    return static_cast<%s>(*v);\n  }\n};\n" % (e.name, e.name, e.name, len(e.cases), e.name))
    o.append("""// Results whose buffers carry secrets: wiped in place before release.
template <class T>
inline constexpr bool kHoldsSecret = false;
template <>
inline constexpr bool kHoldsSecret<SecretText> = true;
template <class T>
inline constexpr bool kHoldsSecret<std::optional<T>> = kHoldsSecret<T>;
template <class T>
inline constexpr bool kHoldsSecret<std::vector<T>> = kHoldsSecret<T>;
template <class V>
inline constexpr bool kHoldsSecret<std::map<std::string, V>> = kHoldsSecret<V>;
""")
    for r in record_order(iface):
        o.append("struct %s {" % r.name)
        for f in r.fields:
            secret = (r.name, f.name) in SECRET_FIELDS
            init = "{}" if f.type.kind in ("u16", "u32", "u64", "i64", "bool", "enum") else ""
            o.append("  %s %s%s;" % (cpp_type(f.type, secret), ident(f.name), init))
        o.append("\n  friend bool operator==(const %s&, const %s&) = default;" % (r.name, r.name))
        o.append("  void hash_into(Hasher& h) const;")
        o.append("};")
        o.append("template <>\nstruct Codec<%s> {\n  static void write(BufferWriter& w, const %s& v);\n"
                 "  static Lift<%s> read(BufferReader& r);\n};" % (r.name, r.name, r.name))
        if holds_secret(r, iface):
            o.append("template <>\ninline constexpr bool kHoldsSecret<%s> = true;" % r.name)
        o.append("")
    o.append("}  // namespace %s\n" % NS)
    for r in iface.records.values():
        o.append("template <>\nstruct std::hash<%s::%s> {\n  size_t operator()(const %s::%s& v) const noexcept {\n"
                 "    %s::Hasher h;\n    v.hash_into(h);\n    return h.value();\n  }\n};" % (NS, r.name, NS, r.name, NS))
    return "\n".join(o) + "\n"


def gen_records_cpp(iface):
    o = [HEADER, '#include "morva/app/bindings/records.h"\n', "namespace %s {\n" % NS]
    for r in iface.records.values():
        o.append("void Codec<%s>::write(BufferWriter& w, const %s& v) {" % (r.name, r.name))
        for f in r.fields:
            secret = (r.name, f.name) in SECRET_FIELDS
            o.append("  Codec<%s>::write(w, v.%s);" % (cpp_type(f.type, secret), ident(f.name)))
        o.append("}\n")
        o.append("Lift<%s> Codec<%s>::read(BufferReader& r) {" % (r.name, r.name))
        o.append("  %s out;" % r.name)
        for f in r.fields:
            secret = (r.name, f.name) in SECRET_FIELDS
            o.append("  {\n    auto f = Codec<%s>::read(r);\n    if (!f) return support::fail(std::move(f.error()));\n"
                     "    out.%s = std::move(*f);\n  }" % (cpp_type(f.type, secret), ident(f.name)))
        o.append("  return out;\n}\n")
        o.append("void %s::hash_into(Hasher& h) const {" % r.name)
        for f in r.fields:
            o.append("  h.add(%s);" % ident(f.name))
        o.append("}\n")
    o.append("}  // namespace %s" % NS)
    return "\n".join(o) + "\n"


# ---- observer ----------------------------------------------------------------------

def cb_params(cb):
    return ", ".join("%s %s" % (cpp_type(a.type), a.name) for a in cb.args)


def gen_observer_h(iface):
    o = [HEADER, """#pragma once
// What the core reports to the application after it applied remote
// changes. The core calls these from its own threads, several at once; an
// implementation must be safe on any thread and should hand the work over
// to its own executor and return at once.
#include <cstdint>
#include <string>
#include <vector>

namespace %s {

class RemoteUpdateObserver {
 public:
  virtual ~RemoteUpdateObserver() = default;
""" % NS]
    for cb in iface.callbacks:
        o.append("  virtual void %s(%s) = 0;" % (cb.name, cb_params(cb)))
    o.append("};\n\n}  // namespace %s" % NS)
    return "\n".join(o) + "\n"


def gen_observer_cpp(iface):
    o = [HEADER, """#include <string>
#include <vector>

#include "morva/app/bindings/observer.h"
#include "morva/app/bindings/records.h"

namespace %s {

namespace {
""" % NS]
    for cb in iface.callbacks:
        params = ["uint64_t handle"]
        for a in cb.args:
            params.append("%s %s" % ("CallBuffer" if a.type.kind not in C_SCALAR else C_SCALAR[a.type.kind], a.name))
        params += ["void* /*return_slot*/", "CallStatus* call_status"]
        o.append("void entry_%s(%s) {" % (cb.name, ", ".join(params)))
        o.append("  detail::ObserverCall call(call_status);")
        for a in cb.args:
            if a.type.kind not in C_SCALAR:
                o.append("  OwnedCoreBuffer %s_buf = call.adopt(%s);" % (a.name, a.name))
        o.append("  auto observer = call.observer(handle);")
        o.append("  if (!observer) return;")
        args = []
        for a in cb.args:
            if a.type.kind == "string":
                o.append("  auto %s_v = call.text(%s_buf);" % (a.name, a.name))
            elif a.type.kind in C_SCALAR:
                o.append("  auto %s_v = %s;" % (a.name, a.name))
                args.append("%s_v" % a.name)
                continue
            else:
                o.append("  auto %s_v = call.value<%s>(%s_buf);" % (a.name, cpp_type(a.type), a.name))
            o.append("  if (!%s_v) return;" % a.name)
            args.append("std::move(*%s_v)" % a.name)
        o.append("  call.run([&] { (*observer)->%s(%s); });" % (cb.name, ", ".join(args)))
        o.append("}\n")
    o.append("void entry_free(uint64_t handle) { detail::release_observer(handle); }\n")
    o.append("const RemoteUpdateObserverVTable kTable = {")
    for cb in iface.callbacks:
        o.append("    entry_%s," % cb.name)
    o.append("    entry_free,\n};\n\n}  // namespace\n")
    o.append("const RemoteUpdateObserverVTable& observer_function_table() { return kTable; }\n")
    o.append("}  // namespace %s" % NS)
    return "\n".join(o) + "\n"


# ---- methods -----------------------------------------------------------------------

def arg_type(a):
    return cpp_type(a.type, a.type.kind == "string" and a.name in SECRET_ARGS)


def result_type(m):
    return cpp_type(m.result)


def decl(m, virtual=False, override=False, qualified=False):
    params = ", ".join("%s %s" % (arg_type(a), a.name) for a in m.args)
    if m.sync:
        ret = "CallResult<%s>" % result_type(m)
    else:
        ret = "CoreCall<%s>" % result_type(m)
    name = ("MorvaCore::" if qualified else "") + m.name
    text = "%s %s(%s)" % (ret, name, params)
    if virtual:
        text = "virtual " + text + " = 0"
    elif override:
        text += " override"
    return text


def lower_lines(m):
    """Statements lowering every argument inside the start function; returns
    (lines, call arguments)."""
    lines, call_args = [], []
    for i, a in enumerate(m.args):
        k = a.type.kind
        if k in ("u32", "u64", "i64"):
            call_args.append(a.name)
            continue
        if k == "observer":
            lines.append("  const uint64_t a%d = s.lower_observer(%s);" % (i, a.name))
            call_args.append("a%d" % i)
            continue
        if k == "string" and a.name in SECRET_ARGS:
            lines.append("  auto a%d = s.lower_secret(%s);" % (i, a.name))
        elif k == "string":
            lines.append("  auto a%d = s.lower_text(%s);" % (i, a.name))
        else:
            lines.append("  auto a%d = s.lower(%s);" % (i, a.name))
        lines.append("  if (!a%d) return support::fail(CallError(std::move(a%d.error())));" % (i, i))
        call_args.append("a%d->release()" % i)
    return lines, call_args


def c_sig(m):
    ps = ["void*"]
    for a in m.args:
        ps.append(C_SCALAR.get(a.type.kind, "CallBuffer"))
    if m.sync:
        ps.append("CallStatus*")
        return "void (*)(%s)" % ", ".join(ps)
    return "uint64_t (*)(%s)" % ", ".join(ps)


def gen_methods_cpp(iface):
    o = [HEADER, """#include "morva/app/bindings/morva_core.h"

namespace %s {
""" % NS]
    for idx, m in enumerate(iface.methods):
        lines, call_args = lower_lines(m)
        captures = ", ".join("%s = std::move(%s)" % (a.name, a.name) for a in m.args)
        obj = json_object_arg(m)
        o.append(decl(m, qualified=True) + " {")
        if m.sync:
            o.append("  return detail::call_sync(*this, %d, [&](detail::CallSetup& s) -> support::Result<void, CallError> {" % idx)
            o.extend(["  " + ln for ln in lines])
            o.append("    CallStatus status = fresh_status();")
            o.append("    reinterpret_cast<%s>(s.entry)(%s);" % (c_sig(m), ", ".join(["s.clone()"] + call_args + ["&status"])))
            o.append("    return s.check(status);")
            o.append("  });\n}\n")
            continue
        o.append("  return make_call<%s>(%d, CompletionKind::%s, [%s](detail::CallSetup& s) -> detail::Started {" % (
            result_type(m), idx, completion(m.result), captures))
        if obj:
            o.append("    if (auto refused = detail::refuse_non_object(%s)) return support::fail(CallError(std::move(*refused)));" % obj)
        o.extend(["  " + ln for ln in lines])
        o.append("    return reinterpret_cast<%s>(s.entry)(%s);" % (c_sig(m), ", ".join(["s.clone()"] + call_args)))
        o.append("  });\n}\n")
    o.append("static_assert(kMethodCount == %d, \"every method of the catalogue has a wrapper\");\n" % len(iface.methods))
    o.append("}  // namespace %s" % NS)
    return "\n".join(o) + "\n"


def gen_methods_inc(iface, in_interfaces):
    o = [HEADER, "// Included inside class MorvaCore: one method per core method, in catalogue order."]
    for m in iface.methods:
        o.append("  " + decl(m, override=True) + ";")
    return "\n".join(o) + "\n"


def gen_protocol_h(iface):
    by_name = {m.name: m for m in iface.methods}
    o = [HEADER, """#pragma once
// MorvaCoreProtocol lists every core method in catalogue order; the client
// interfaces below are the narrower views other parts of the application
// hold the core by. MorvaCore implements all of them.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "morva/app/bindings/core_call.h"
#include "morva/app/bindings/records.h"
#include "morva/app/bindings/remote_update_observer.h"

namespace %s {

class MorvaCoreProtocol {
 public:
  virtual ~MorvaCoreProtocol() = default;
""" % NS]
    for m in iface.methods:
        o.append("  " + decl(m, virtual=True) + ";")
    o.append("};\n")
    for name, methods in CLIENT_INTERFACES:
        o.append("class %s {\n public:\n  virtual ~%s() = default;" % (name, name))
        for mn in methods:
            o.append("  " + decl(by_name[mn], virtual=True) + ";")
        o.append("};\n")
    o.append("}  // namespace %s" % NS)
    return "\n".join(o) + "\n"


def check_complete(iface, texts):
    """Every method of the catalogue must have a declaration and a wrapper."""
    missing = []
    for m in iface.methods:
        if not re.search(r"\b%s\(" % re.escape(m.name), texts["inc"]) or \
           not re.search(r"MorvaCore::%s\(" % re.escape(m.name), texts["cpp"]):
            missing.append(m.name)
    return missing


def main():
    global im, gc
    p = argparse.ArgumentParser()
    p.add_argument("definition")
    p.add_argument("--model", required=True, help="folder of interface_model.py")
    p.add_argument("--out", required=True)
    args = p.parse_args()
    im, gc = load_model(args.model)
    try:
        iface = im.load(args.definition)
    except im.DefinitionError as e:
        print("interface.def: %s" % e, file=sys.stderr)
        return 1
    names = {m.name for m in iface.methods}
    for _, methods in CLIENT_INTERFACES:
        unknown = [mn for mn in methods if mn not in names]
        if unknown:
            print("client interface names unknown methods: %s" % ", ".join(unknown), file=sys.stderr)
            return 1
    out = os.path.join(args.out, "morva", "app", "bindings")
    os.makedirs(out, exist_ok=True)
    texts = {"inc": gen_methods_inc(iface, None), "cpp": gen_methods_cpp(iface)}
    missing = check_complete(iface, texts)
    if missing:
        print("methods without a wrapper: %s" % ", ".join(missing), file=sys.stderr)
        return 1
    write(os.path.join(out, "interface_items.h"), gen_items_h(iface))
    write(os.path.join(out, "interface_items.cpp"), gen_items_cpp(iface))
    write(os.path.join(out, "records.h"), gen_records_h(iface))
    write(os.path.join(out, "records.cpp"), gen_records_cpp(iface))
    write(os.path.join(out, "remote_update_observer.h"), gen_observer_h(iface))
    write(os.path.join(out, "observer_table.cpp"), gen_observer_cpp(iface))
    write(os.path.join(out, "morva_core_protocol.h"), gen_protocol_h(iface))
    write(os.path.join(out, "morva_core_methods.inc"), texts["inc"])
    write(os.path.join(out, "morva_core_methods.cpp"), texts["cpp"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
