#pragma once
// MorvaCore: the application's one object for the core. It owns one
// reference to the core object that the constructor export made; every
// method call hands a fresh clone of it to the method's entry point, and
// destruction gives the object's own reference back. All 216 methods are
// generated from the interface description (morva_core_methods.inc).
//
// Thread rule: the object has no mutable state after construction; methods
// may be called from any thread and any number of calls may be in flight.
#include <memory>
#include <string_view>

#include "morva/app/bindings/core_call.h"
#include "morva/app/bindings/core_library.h"
#include "morva/app/bindings/morva_core_protocol.h"

namespace morva::app::bindings {

class MorvaCore final : public MorvaCoreProtocol,
                        public NoteCatalogFFIClient,
                        public NoteCatalogMoveFFIClient,
                        public NoteBridgeFFIClient,
                        public NoteCatalogMigrationFFIClient,
                        public NoteCatalogMigrationWorkflowFFIClient,
                        public NoteDerivedReferenceFFIClient,
                        public NoteDerivedFFIClient,
                        public TaskMigrationCoreTransport,
                        public TaskMigrationChartTransport,
                        public std::enable_shared_from_this<MorvaCore> {
 public:
  // Opens or creates the vault database at `db_path`; an empty `relay_url`
  // keeps the core's built-in relay endpoint. Runs the start-up check first.
  // A failure is the core's MorvaError (nothing is left to release).
  static CallResult<std::shared_ptr<MorvaCore>> create(std::shared_ptr<CoreLibrary> lib, CallContext context,
                                                       std::string_view db_path, std::string_view relay_url);
  // Adopts a core handle without cloning it; the object releases it once.
  static std::shared_ptr<MorvaCore> adopt(std::shared_ptr<CoreLibrary> lib, CallContext context, void* handle);
  // A stand-in where an object is required but no core exists. It can be
  // destroyed; a call on it stops the program.
  static std::shared_ptr<MorvaCore> placeholder(std::shared_ptr<CoreLibrary> lib, CallContext context);

  // A core handle inside a buffer: 8 bytes, big-endian. Reading adopts the
  // handle (a zero one is unexpectedNullPointer); writing appends a fresh
  // clone and leaves this object's own reference alone.
  static Lift<std::shared_ptr<MorvaCore>> read(BufferReader& r, std::shared_ptr<CoreLibrary> lib,
                                               CallContext context);
  void write(BufferWriter& w) const;

  MorvaCore(const MorvaCore&) = delete;
  MorvaCore& operator=(const MorvaCore&) = delete;
  ~MorvaCore() override;

  // A new reference to the core object for exactly one hand-over.
  void* clone_pointer() const;
  const std::shared_ptr<CoreLibrary>& library() const { return lib_; }
  const CallContext& context() const { return context_; }

#include "morva/app/bindings/morva_core_methods.inc"

 private:
  MorvaCore(std::shared_ptr<CoreLibrary> lib, CallContext context, void* pointer)
      : lib_(std::move(lib)), context_(std::move(context)), pointer_(pointer) {}

  template <class T>
  CoreCall<T> make_call(size_t method, CompletionKind kind, detail::StartFn start) const {
    detail::CallParams p;
    p.lib = lib_;
    p.core = shared_from_this();
    p.context = context_;
    p.method = method;
    p.kind = kind;
    p.start = std::move(start);
    p.timeout = context_.default_timeout;
    return CoreCall<T>(std::move(p));
  }

  std::shared_ptr<CoreLibrary> lib_;
  CallContext context_;
  void* const pointer_;  // set once; null only in a placeholder
};

}  // namespace morva::app::bindings
