#!/usr/bin/env python3
"""Generates the core's side of the call interface from interface.def.

  generate_core.py interface interface.def --out DIR
      morva_core.h             the C header of everything the core exports
      interface_records.h/.cpp the records and enums with their codecs
      interface_exports.cpp    contract version, checksums, observer proxy
      interface_checksums.inc  (export name, value, signature) for tests

  generate_core.py methods interface.def --out DIR --stem S [--bodies LIST]
                   --core-header H --core-type T --bodies-header H [--direct]
      S_handle.cpp             the constructor, clone and free of the handle
      S_<area>.cpp             the entry points of one area's methods
      Only methods with a body get an entry point: those not marked
      "pending" in the description, or, with LIST, the names listed there
      one per line. With --direct an entry point calls the core object's
      method of the same name and converts arguments and result between the
      interface records and the core's own types; a method marked "adapter"
      (and every method without --direct) calls the free function of that
      name in morva::ffi::bodies instead.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import interface_model as im  # noqa: E402

CPP_SCALAR = {"string": "std::string", "bool": "bool", "u16": "uint16_t", "u32": "uint32_t",
              "u64": "uint64_t", "i64": "int64_t", "bytes": "std::vector<uint8_t>"}
C_SCALAR = {"u16": "uint16_t", "u32": "uint32_t", "u64": "uint64_t", "i64": "int64_t", "observer": "uint64_t"}


def cpp_type(t):
    if t.kind == "option":
        return "std::optional<%s>" % cpp_type(t.inner)
    if t.kind == "list":
        return "std::vector<%s>" % cpp_type(t.inner)
    if t.kind == "map":
        return "std::map<std::string, %s>" % cpp_type(t.inner)
    if t.kind in ("record", "enum"):
        return "morva::ffi::records::" + t.name
    if t.kind == "void":
        return "void"
    return CPP_SCALAR[t.kind]


def c_arg_type(t):
    return C_SCALAR.get(t.kind, "CallBuffer")


def result_kind(t):
    if t.kind == "void":
        return "void"
    if t.kind == "bool":
        return "i8"
    if t.kind in ("u32", "u64", "i64"):
        return t.kind
    return "buffer"


C_RESULT = {"void": "void", "i8": "int8_t", "u32": "uint32_t", "u64": "uint64_t", "i64": "int64_t",
            "buffer": "CallBuffer"}
KIND_ENUM = {"void": "kVoid", "buffer": "kBuffer"}


CPP_KEYWORDS = {"operator", "delete", "new", "default", "class", "template", "namespace", "register",
                "private", "public", "protected", "union", "struct", "switch", "case", "this", "throw"}


# The generated entry points are split into one file per area, by the
# method's name, so that the files compile in parallel and a new method
# rebuilds only its own area.
METHOD_AREAS = [("vault_", "vault"), ("relay_", "relay"), ("notebook_role_", "relay"),
                ("row_store_", "row_store"), ("note_", "note"), ("body_", "body"), ("sevo_", "body"),
                ("structure_", "structure"), ("version_", "version"), ("sync_", "sync"),
                ("open_", "sync"), ("close_", "sync"), ("send_", "sync")]
AREAS = ["vault", "store", "relay", "row_store", "note", "body", "structure", "version", "sync"]


def method_area(name):
    for prefix, area in METHOD_AREAS:
        if name.startswith(prefix):
            return area
    return "store"


def ident(name):
    """A field or argument name as a C++ identifier: keywords get a trailing underscore."""
    return name + "_" if name in CPP_KEYWORDS else name


def write(path, text):
    # Only touch the file when it changes, so that a regeneration rebuilds nothing needlessly.
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def entry_name(m):
    return "morva_lib_fn_method_morvacore_" + m.name


def entry_params(m, core="core"):
    ps = ["void* " + core] + ["%s %s" % (c_arg_type(a.type), a.name) for a in m.args]
    if m.sync:
        ps.append("CallStatus* status")
    return ", ".join(ps)


def entry_result(m):
    return "void" if m.sync else "uint64_t"


# ---- the C header -----------------------------------------------------------------

def gen_header(iface, methods_with_bodies):
    o = []
    o.append("""/* The call interface of the Morva core. Generated from interface.def; do not edit. */
#ifndef MORVA_CORE_H
#define MORVA_CORE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef MORVA_EXPORT
#define MORVA_EXPORT __attribute__((visibility("default")))
#endif

#define MORVA_CONTRACT_VERSION %du

/* A byte buffer allocated and released by the core. */
typedef struct CallBuffer {
  uint64_t capacity;
  uint64_t length;
  uint8_t* data;
} CallBuffer;

/* Bytes borrowed from the caller for the duration of one call. */
typedef struct ForeignByteSlice {
  int32_t length;
  const uint8_t* data;
} ForeignByteSlice;

/* code: 0 success, 1 error (error_buf holds a MorvaError), 2 unexpected failure
   (error_buf holds a UTF-8 message), 3 cancelled. */
typedef struct CallStatus {
  int8_t code;
  CallBuffer error_buf;
} CallStatus;

/* poll: 0 ready, 1 wake again. */
typedef void (*FutureContinuation)(uint64_t callback_data, int8_t poll);
""" % iface.contract)
    o.append("typedef struct RemoteUpdateObserverVTable {")
    for cb in iface.callbacks:
        ps = ["uint64_t handle"] + ["%s %s" % (c_arg_type(a.type), a.name) for a in cb.args]
        ps += ["void* return_slot", "CallStatus* call_status"]
        o.append("  void (*%s)(%s);" % (cb.name, ", ".join(ps)))
    o.append("  void (*free)(uint64_t handle);")
    o.append("} RemoteUpdateObserverVTable;\n")
    o.append("""MORVA_EXPORT CallBuffer ffi_morva_lib_buffer_alloc(uint64_t size, CallStatus* status);
MORVA_EXPORT CallBuffer ffi_morva_lib_buffer_from_bytes(ForeignByteSlice bytes, CallStatus* status);
MORVA_EXPORT void ffi_morva_lib_buffer_free(CallBuffer buffer, CallStatus* status);
MORVA_EXPORT CallBuffer ffi_morva_lib_buffer_reserve(CallBuffer buffer, uint64_t additional, CallStatus* status);
""")
    for suffix, ctype in [("void", "void"), ("buffer", "CallBuffer"), ("u8", "uint8_t"), ("i8", "int8_t"),
                          ("u16", "uint16_t"), ("i16", "int16_t"), ("u32", "uint32_t"), ("i32", "int32_t"),
                          ("u64", "uint64_t"), ("i64", "int64_t"), ("f32", "float"), ("f64", "double"),
                          ("pointer", "void*")]:
        o.append("MORVA_EXPORT void ffi_morva_lib_future_poll_%s(uint64_t handle, FutureContinuation continuation, uint64_t callback_data);" % suffix)
        o.append("MORVA_EXPORT void ffi_morva_lib_future_cancel_%s(uint64_t handle);" % suffix)
        o.append("MORVA_EXPORT %s ffi_morva_lib_future_complete_%s(uint64_t handle, CallStatus* status);" % (ctype, suffix))
        o.append("MORVA_EXPORT void ffi_morva_lib_future_free_%s(uint64_t handle);" % suffix)
    o.append("")
    o.append("MORVA_EXPORT uint32_t ffi_morva_lib_contract_version(void);")
    o.append("MORVA_EXPORT void morva_lib_fn_init_callback_vtable_remoteupdateobserver(const RemoteUpdateObserverVTable* vtable);")
    for name, _ in im.checksum_items(iface):
        o.append("MORVA_EXPORT uint16_t %s(void);" % name)
    o.append("")
    o.append("/* The core object. */")
    c = iface.constructor
    o.append("MORVA_EXPORT void* morva_lib_fn_constructor_morvacore_%s(%s, CallStatus* status);" % (
        c.name, ", ".join("%s %s" % (c_arg_type(a.type), a.name) for a in c.args)))
    o.append("MORVA_EXPORT void* morva_lib_fn_clone_morvacore(void* core);")
    o.append("MORVA_EXPORT void morva_lib_fn_free_morvacore(void* core, CallStatus* status);")
    o.append("")
    o.append("/* Method entry points: only the methods whose bodies exist. */")
    for m in iface.methods:
        if m.name in methods_with_bodies:
            o.append("MORVA_EXPORT %s %s(%s);" % (entry_result(m), entry_name(m), entry_params(m)))
    o.append("""
#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* MORVA_CORE_H */
""")
    return "\n".join(o)


# ---- records and enums ---------------------------------------------------------------

def record_order(iface):
    """Records in an order where every record a field holds by value comes first."""
    done, order = set(), []

    def deps(t):
        if t.kind == "record":
            yield t.name
        if t.inner is not None:
            yield from deps(t.inner)

    def visit(name, stack=()):
        if name in done:
            return
        if name in stack:
            raise im.DefinitionError("records contain each other: " + name)
        for f in iface.records[name].fields:
            for d in deps(f.type):
                visit(d, stack + (name,))
        done.add(name)
        order.append(iface.records[name])

    for name in iface.records:
        visit(name)
    return order


def gen_records_h(iface):
    o = ["""// Records and enums of the call interface (namespace morva::ffi::records)
// with their nested-form codecs.
// Generated from interface.def; do not edit.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "morva/ffi/value_codec.h"

namespace morva::ffi {
"""]
    for e in iface.enums.values():
        o.append("namespace records {\nenum class %s : int32_t { %s };\n}  // namespace records" % (
            e.name, ", ".join("%s = %d" % (c, i + 1) for i, c in enumerate(e.cases))))
        o.append("template <>\nstruct Codec<%s> {\n  static void write(BufferWriter& w, %s v) { w.put_be<int32_t>(static_cast<int32_t>(v)); }\n"
                 "  static LiftResult<%s> read(ValueReader& r) {\n    auto v = read_enum_case(r, \"%s\", %d);\n"
                 "    if (!v) return support::fail(std::move(v.error()));\n    return static_cast<%s>(*v);\n  }\n};\n" % (
                     "records::" + e.name, "records::" + e.name, "records::" + e.name, e.name, len(e.cases),
                     "records::" + e.name))
    for r in record_order(iface):
        o.append("namespace records {\nstruct %s {" % r.name)
        for f in r.fields:
            init = "{}" if f.type.kind in ("u16", "u32", "u64", "i64", "bool", "enum") else ""
            o.append("  %s %s%s;" % (cpp_type(f.type), ident(f.name), init))
        o.append("  friend bool operator==(const %s&, const %s&) = default;" % (r.name, r.name))
        o.append("};\n}  // namespace records")
        q = "records::" + r.name
        o.append("template <>\nstruct Codec<%s> {\n  static void write(BufferWriter& w, const %s& v);\n"
                 "  static LiftResult<%s> read(ValueReader& r);\n};\n" % (q, q, q))
    o.append("// X(Name) for every record, in the order of the description.")
    o.append("#define MORVA_FOR_EACH_RECORD(X) " + " ".join("X(%s)" % r for r in iface.records))
    o.append("}  // namespace morva::ffi\n")
    return "\n".join(o)


def gen_records_cpp(iface):
    o = ["// Generated from interface.def; do not edit.",
         '#include "core/ffi/interface_records.h"', "", "namespace morva::ffi {", ""]
    for r in iface.records.values():
        q = "records::" + r.name
        o.append("void Codec<%s>::write(BufferWriter& w, const %s& v) {" % (q, q))
        if not r.fields:
            o.append("  (void)w;\n  (void)v;")
        for f in r.fields:
            o.append("  Codec<%s>::write(w, v.%s);" % (cpp_type(f.type), ident(f.name)))
        o.append("}\n")
        o.append("LiftResult<%s> Codec<%s>::read(ValueReader& r) {" % (q, q))
        o.append("  %s out;" % q)
        for f in r.fields:
            o.append("  {\n    auto f = Codec<%s>::read(r);\n    if (!f) return support::fail(std::move(f.error()));\n"
                     "    out.%s = std::move(*f);\n  }" % (cpp_type(f.type), ident(f.name)))
        o.append("  return out;\n}\n")
    o.append("}  // namespace morva::ffi")
    return "\n".join(o) + "\n"


# ---- checksums, contract and the observer proxy ----------------------------------------

def c_string(data):
    out = []
    for b in data:
        ch = chr(b)
        if ch in '"\\':
            out.append("\\" + ch)
        elif 32 <= b < 127:
            out.append(ch)
        else:
            out.append("\\x%02x\"\"" % b)
    return '"' + "".join(out) + '"'


def gen_exports(iface):
    o = ["""// Contract version, interface checksums and the observer proxy.
// Generated from interface.def; do not edit.
#include "core/ffi/interface_observer.h"

#include "morva/ffi/call_buffer.h"
#include "morva/ffi/value_codec.h"

extern "C" {

MORVA_EXPORT uint32_t ffi_morva_lib_contract_version(void) { return MORVA_CONTRACT_VERSION; }
"""]
    for name, fn in im.checksum_items(iface):
        value = im.fold_checksum(im.signature_text(fn, iface))
        o.append("MORVA_EXPORT uint16_t %s(void) { return %d; }" % (name, value))
    o.append('\n}  // extern "C"\n\nnamespace morva::ffi {\n')
    o.append("RemoteUpdateObserverProxy::~RemoteUpdateObserverProxy() { observer_vtable().free(handle_); }\n")
    for cb in iface.callbacks:
        o.append("void RemoteUpdateObserverProxy::%s(%s) const {" % (cb.name, proxy_params(cb)))
        o.append("  const RemoteUpdateObserverVTable& table = observer_vtable();")
        o.append("  CallStatus call_status{0, empty_buffer()};")
        o.append("  uint8_t return_slot[8] = {};")
        call_args = ["handle_"]
        for a in cb.args:
            if a.type.kind == "string":
                call_args.append("buffer_from(%s)" % a.name)
            elif a.type.kind in C_SCALAR:
                call_args.append(a.name)
            else:
                call_args.append("lower_value<%s>(%s)" % (cpp_type(a.type), a.name))
        call_args += ["return_slot", "&call_status"]
        o.append("  table.%s(%s);" % (cb.name, ", ".join(call_args)))
        o.append("  check_observer_status(call_status);\n}\n")
    o.append("}  // namespace morva::ffi")
    return "\n".join(o) + "\n"


def proxy_params(cb):
    ps = []
    for a in cb.args:
        if a.type.kind == "string":
            ps.append("std::string_view %s" % a.name)
        elif a.type.kind in C_SCALAR:
            ps.append("%s %s" % (cpp_type(a.type), a.name))
        else:
            ps.append("const %s& %s" % (cpp_type(a.type), a.name))
    return ", ".join(ps)


def gen_observer_h(iface):
    o = ["""// The core-side proxy of one application observer. Generated from
// interface.def; do not edit.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "morva/ffi/observer.h"
#include "morva/sync/observer.h"

namespace morva::ffi {

// Holds one observer handle chosen by the application and forwards each
// operation to the registered function table; the operations may be called
// from any thread. Dropping the proxy tells the application (slot "free").
// The rooms of the sync engine call it as their observer.
class RemoteUpdateObserverProxy final : public sync::RemoteUpdateObserver {
 public:
  explicit RemoteUpdateObserverProxy(uint64_t handle) : handle_(handle) {}
  RemoteUpdateObserverProxy(const RemoteUpdateObserverProxy&) = delete;
  RemoteUpdateObserverProxy& operator=(const RemoteUpdateObserverProxy&) = delete;
  ~RemoteUpdateObserverProxy() override;

  uint64_t handle() const { return handle_; }
"""]
    for cb in iface.callbacks:
        o.append("  void %s(%s) const override;" % (cb.name, proxy_params(cb)))
    o.append("""
 private:
  uint64_t handle_;
};

}  // namespace morva::ffi
""")
    return "\n".join(o)


def gen_checksum_table(iface):
    o = []
    for name, fn in im.checksum_items(iface):
        data = im.signature_text(fn, iface)
        o.append("MORVA_CHECKSUM(%s, %d, %s)" % (name, im.fold_checksum(data), c_string(data)))
    return "\n".join(o) + "\n"


# ---- method entry points ---------------------------------------------------------------

def lift_arg(a, i, sync, kind=""):
    """Statements that bind `a.name` from its crossing form."""
    if a.type.kind == "string":
        return ["  morva::ffi::ArgString %s_v(bufs.take(%d));" % (a.name, i)]
    if a.type.kind in ("u32", "u64", "i64"):
        return ["  %s %s_v = %s;" % (cpp_type(a.type), a.name, a.name)]
    if a.type.kind == "observer":
        return ["  auto %s_v = std::make_shared<const morva::ffi::RemoteUpdateObserverProxy>(%s);" % (a.name, a.name)]
    fail = ("throw morva::ffi::InternalFault(\"Failed to convert arg '%s': \" + %s_r.error().message)" % (a.name, a.name)
            if sync else
            "return morva::ffi::start_failed_call(morva::ffi::ResultKind::%s, \"%s\", %s_r.error().message)"
            % (kind, a.name, a.name))
    return ["  auto %s_r = morva::ffi::lift_buffer<%s>(bufs.take(%d));" % (a.name, cpp_type(a.type), i),
            "  if (!%s_r) %s;" % (a.name, fail),
            "  auto %s_v = std::move(*%s_r);" % (a.name, a.name)]


def body_arg_type(a):
    if a.type.kind == "string":
        return "morva::ffi::ArgString"
    if a.type.kind == "observer":
        return "std::shared_ptr<const morva::ffi::RemoteUpdateObserverProxy>"
    return cpp_type(a.type)


def direct_arg(a):
    """The argument expression of a direct call of the core object's method."""
    if a.type.kind == "string":
        return "%s_v.str()" % a.name
    if needs_conversion(a.type):
        return "morva::ffi::from_interface(std::move(%s_v))" % a.name
    return "std::move(%s_v)" % a.name


def needs_conversion(t):
    if t.kind in ("record", "enum"):
        return True
    if t.inner is not None:
        return needs_conversion(t.inner)
    return False


def gen_handle(iface, core_header, bodies_header, core_type):
    o = ["""// The core object's constructor, clone and free.
// Generated from interface.def; do not edit.
#include <memory>

#include "morva/ffi/entry_support.h"
#include "morva/ffi/core_handle.h"
#include "%s"
#include "%s"

namespace {
using CoreObject = %s;
}  // namespace

extern "C" {
""" % (core_header, bodies_header, core_type)]
    c = iface.constructor
    params = ", ".join("CallBuffer %s" % a.name for a in c.args)
    o.append("MORVA_EXPORT void* morva_lib_fn_constructor_morvacore_%s(%s, CallStatus* status) {" % (c.name, params))
    o.append('  morva::ffi::log(morva::ffi::LogLevel::kDebug, "%s");' % c.name)
    o.append("  return morva::ffi::contain(status, [&]() -> void* {")
    o.append("    auto bufs = morva::ffi::ArgBuffers<%d>::take_or_throw({%s});" % (len(c.args), ", ".join(a.name for a in c.args)))
    for i, a in enumerate(c.args):
        o.append("    morva::ffi::ArgString %s_v(bufs.take(%d));" % (a.name, i))
    o.append("    auto made = morva::ffi::bodies::construct_core(%s);" % ", ".join("%s_v" % a.name for a in c.args))
    o.append("    if (!made) {\n      morva::ffi::set_error(status, morva::ffi::to_morva_error(std::move(made).error()));\n      return nullptr;\n    }")
    o.append("    return morva::ffi::make_handle<CoreObject>(std::move(*made));\n  });\n}\n")
    o.append("""MORVA_EXPORT void* morva_lib_fn_clone_morvacore(void* core) {
  return morva::ffi::clone_handle<CoreObject>(core);
}

MORVA_EXPORT void morva_lib_fn_free_morvacore(void* core, CallStatus* status) {
  morva::ffi::contain(status, [&] {
    if (core == nullptr) throw morva::ffi::InternalFault("assertion failed: core handle must not be null");
    morva::ffi::release_handle<CoreObject>(core);
  });
}
""")
    o.append('}  // extern "C"\n')
    return "\n".join(o) + "\n"


def gen_area_methods(iface, area, bodies, core_header, core_type, bodies_header, direct):
    o = ["""// The entry points of the core's %s methods.
// Generated from interface.def; do not edit.
#include <memory>

#include "morva/ffi/entry_support.h"
#include "morva/ffi/core_handle.h"
#include "morva/ffi/interface_adapt.h"
#include "core/ffi/interface_observer.h"
#include "core/ffi/interface_records.h"
#include "%s"
#include "%s"

namespace {
using CoreObject = %s;
}  // namespace
""" % (area.replace("_", " "), core_header, bodies_header, core_type)]
    for m in iface.methods:
        if m.name not in bodies or method_area(m.name) != area:
            continue
        buffer_args = [a for a in m.args if c_arg_type(a.type) == "CallBuffer"]
        idx = {a.name: i for i, a in enumerate(buffer_args)}
        rk = result_kind(m.result)
        value_type = "void" if m.result.kind == "void" else cpp_type(m.result)
        if direct and not m.adapter:
            call = "morva::ffi::to_interface_call<%s>(core.shared()->%s(%s))" % (
                value_type, m.name, ", ".join(direct_arg(a) for a in m.args))
        else:
            call = "morva::ffi::bodies::%s(core.shared()%s)" % (
                m.name, "".join(", std::move(%s_v)" % a.name for a in m.args))
        if m.sync:
            o.append('extern "C" MORVA_EXPORT void %s(%s) {' % (entry_name(m), entry_params(m, "core_handle")))
            o.append('  morva::ffi::log_call("%s");' % m.name)
            o.append("  morva::ffi::contain(status, [&] {")
            o.append("    morva::ffi::HandleRef<CoreObject> core(core_handle);")
            if buffer_args:
                o.append("    auto bufs = morva::ffi::ArgBuffers<%d>::take_or_throw({%s});" % (
                    len(buffer_args), ", ".join(a.name for a in buffer_args)))
            for a in m.args:
                for line in lift_arg(a, idx.get(a.name, -1), True):
                    o.append("  " + line)
            o.append("    morva::ffi::finish_sync_body(%s, status);" % call)
            o.append("  });\n}\n")
            continue
        run = "run_" + m.name
        o.append("namespace {\nmorva::ffi::Task<morva::ffi::CallOutcome> %s(%s) {" % (
            run, ", ".join(["morva::ffi::HandleRef<CoreObject> core"] +
                           ["%s %s_v" % (body_arg_type(a), a.name) for a in m.args])))
        o.append("  co_return morva::ffi::finish_body<%s>(co_await morva::ffi::awaitable_body(%s));" % (value_type, call))
        o.append("}\n}  // namespace\n")
        kind = KIND_ENUM.get(rk, "kScalar")
        o.append('extern "C" MORVA_EXPORT uint64_t %s(%s) {' % (entry_name(m), entry_params(m, "core_handle")))
        o.append('  morva::ffi::log_call("%s");' % m.name)
        o.append("  morva::ffi::HandleRef<CoreObject> core(core_handle);")
        if buffer_args:
            o.append("  auto bufs = morva::ffi::ArgBuffers<%d>::take_or_die({%s});" % (
                len(buffer_args), ", ".join(a.name for a in buffer_args)))
        for a in m.args:
            o.extend(lift_arg(a, idx.get(a.name, -1), False, kind))
        o.append("  return morva::ffi::start_call(morva::ffi::ResultKind::%s, %s(%s));" % (
            kind, run, ", ".join(["std::move(core)"] + ["std::move(%s_v)" % a.name for a in m.args])))
        o.append("}\n")
    return "\n".join(o) + "\n"


def bodies_of(iface, listed):
    """The methods that have a body: those listed, or those not pending."""
    if listed is None:
        return {m.name for m in iface.methods if not m.pending}
    unknown = listed - {m.name for m in iface.methods}
    if unknown:
        raise im.DefinitionError("bodies for methods the interface does not have: " + ", ".join(sorted(unknown)))
    return listed


def read_bodies(path):
    names = set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                names.add(line)
    return names


def main():
    p = argparse.ArgumentParser()
    p.add_argument("what", choices=["interface", "methods"])
    p.add_argument("definition")
    p.add_argument("--out", required=True)
    p.add_argument("--stem")
    p.add_argument("--bodies")
    p.add_argument("--core-header")
    p.add_argument("--core-type")
    p.add_argument("--bodies-header")
    p.add_argument("--direct", action="store_true")
    args = p.parse_args()
    try:
        iface = im.load(args.definition)
        bodies = bodies_of(iface, read_bodies(args.bodies) if args.bodies else None)
        if args.what == "interface":
            os.makedirs(args.out, exist_ok=True)
            write(os.path.join(args.out, "morva_core.h"), gen_header(iface, bodies))
            write(os.path.join(args.out, "interface_records.h"), gen_records_h(iface))
            write(os.path.join(args.out, "interface_records.cpp"), gen_records_cpp(iface))
            write(os.path.join(args.out, "interface_observer.h"), gen_observer_h(iface))
            write(os.path.join(args.out, "interface_exports.cpp"), gen_exports(iface))
            write(os.path.join(args.out, "interface_checksums.inc"), gen_checksum_table(iface))
        else:
            os.makedirs(args.out, exist_ok=True)
            write(os.path.join(args.out, "%s_handle.cpp" % args.stem),
                  gen_handle(iface, args.core_header, args.bodies_header, args.core_type))
            for area in AREAS:
                write(os.path.join(args.out, "%s_%s.cpp" % (args.stem, area)),
                      gen_area_methods(iface, area, bodies, args.core_header, args.core_type,
                                       args.bodies_header, args.direct))
    except im.DefinitionError as e:
        print("interface.def: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
