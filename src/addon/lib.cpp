// The module entry: defines the export list and the four classes on `exports`, once per
// JavaScript environment.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "encoding.hpp"
#include "error.hpp"
#include "instance.hpp"
#include "surface.hpp"

namespace korvane_sig {
namespace {

struct ExportEntry {
  const char* name;
  std::uint32_t constant;          // the value of a constant export
  napi_callback function;          // nullptr for a constant
  std::string_view internal_name;  // a function's internal name, shown when registering fails
};

constexpr ExportEntry constant(const char* name, std::uint32_t value) {
  return {name, value, nullptr, {}};
}

// A function export: its callback behind the guard that keeps every C++ exception inside.
template <napi_callback Callback>
constexpr ExportEntry function(const char* name, std::string_view internal_name) {
  return {name, 0, guarded<Callback>, internal_name};
}

// The export list, in the order the exports appear on `exports`.
constexpr ExportEntry kExports[] = {
    constant("SECRET_KEY_LENGTH", kSecretKeyLength),
    constant("PUBLIC_KEY_LENGTH_COMPRESSED", kPublicKeyLengthCompressed),
    constant("PUBLIC_KEY_LENGTH_UNCOMPRESSED", kPublicKeyLengthUncompressed),
    constant("SIGNATURE_LENGTH_COMPRESSED", kSignatureLengthCompressed),
    constant("SIGNATURE_LENGTH_UNCOMPRESSED", kSignatureLengthUncompressed),
    function<aggregate_public_keys>("aggregatePublicKeys", "aggregate_public_keys"),
    function<aggregate_signatures>("aggregateSignatures", "aggregate_signatures"),
    function<aggregate_serialized_public_keys>("aggregateSerializedPublicKeys",
                                               "aggregate_serialized_public_keys"),
    function<aggregate_serialized_signatures>("aggregateSerializedSignatures",
                                              "aggregate_serialized_signatures"),
    function<aggregate_with_randomness>("aggregateWithRandomness", "aggregate_with_randomness"),
    function<async_aggregate_with_randomness>("asyncAggregateWithRandomness",
                                              "async_aggregate_with_randomness"),
    function<verify>("verify", "verify"),
    function<aggregate_verify>("aggregateVerify", "aggregate_verify"),
    function<fast_aggregate_verify>("fastAggregateVerify", "fast_aggregate_verify"),
    function<verify_multiple_aggregate_signatures>("verifyMultipleAggregateSignatures",
                                                   "verify_multiple_aggregate_signatures"),
};

// Functions beyond the list above, defined after the classes so that the order of everything
// before them never changes.
constexpr ExportEntry kExtensions[] = {
    function<async_verify>("asyncVerify", "async_verify"),
    function<async_aggregate_verify>("asyncAggregateVerify", "async_aggregate_verify"),
    function<async_fast_aggregate_verify>("asyncFastAggregateVerify",
                                          "async_fast_aggregate_verify"),
    function<async_verify_multiple_aggregate_signatures>(
        "asyncVerifyMultipleAggregateSignatures", "async_verify_multiple_aggregate_signatures"),
    function<verify_multiple_aggregate_signatures_each>(
        "verifyMultipleAggregateSignaturesEach", "verify_multiple_aggregate_signatures_each"),
    function<async_verify_multiple_aggregate_signatures_each>(
        "asyncVerifyMultipleAggregateSignaturesEach",
        "async_verify_multiple_aggregate_signatures_each"),
    function<secret_key_share>("secretKeyShare", "secret_key_share"),
    function<public_key_share>("publicKeyShare", "public_key_share"),
    function<recover_signature>("recoverSignature", "recover_signature"),
    function<recover_public_key>("recoverPublicKey", "recover_public_key"),
    function<recover_secret_key>("recoverSecretKey", "recover_secret_key"),
    function<pop_verify>("popVerify", "pop_verify"),
};

#if defined(KORVANE_SIG_FAULT_INJECTION)
// Test builds only, after everything else.
constexpr ExportEntry kTestHooks[] = {
    function<fail_allocations>("failAllocations", "fail_allocations"),
};
#endif

struct ClassEntry {
  ClassId id;
  std::span<const Method> methods;
};

// The class list. Members are added by the files that implement them.
const ClassEntry kClasses[] = {
    {ClassId::SecretKey, secret_key_methods()},
    {ClassId::PublicKey, public_key_methods()},
    {ClassId::Signature, signature_methods()},
    {ClassId::AsyncAggregateWithRandomness, {}},
};

// Shared by all four classes: only the add-on itself may construct them.
napi_value class_constructor(napi_env env, napi_callback_info /*info*/) noexcept {
  if (!constructing_from_native()) {
    napi_throw_error(env, nullptr, "Class contains no `constructor`, can not new it!");
  }
  return nullptr;
}

Result<napi_value> make_export_value(napi_env env, const ExportEntry& entry) {
  napi_value value = nullptr;
  if (entry.function == nullptr) {
    napi_status status = napi_create_uint32(env, entry.constant, &value);
    if (status != napi_ok) {
      return Error::status(status, "Failed to convert the number " +
                                       std::to_string(entry.constant) + " to a JavaScript value");
    }
    return value;
  }
  napi_status status =
      napi_create_function(env, entry.name, NAPI_AUTO_LENGTH, entry.function, nullptr, &value);
  if (status != napi_ok) {
    return Error::status(status,
                         "Failed to register function `" + std::string(entry.internal_name) + "`");
  }
  return value;
}

void register_export(napi_env env, napi_value exports, const ExportEntry& entry) {
  Result<napi_value> value = make_export_value(env, entry);
  if (!value.ok()) return throw_error(env, std::move(value).error());
  napi_status status = napi_set_named_property(env, exports, entry.name, value.value());
  if (status != napi_ok) {
    throw_error(
        env, Error::status(status, "Failed to register export `" + std::string(entry.name) + "`"));
  }
}

// Every member is a function made with napi_create_function under its own name and defined as a
// value: a `method` descriptor gives an anonymous function (an empty `name`), on the constructor
// as on the prototype. Attributes and definition order are those of the member table.
// Instance methods go on the prototype rather than to napi_define_class: the host gives class
// methods a receiver check of its own that throws "Illegal invocation" with no code before our
// callback runs, and a method applied to a foreign `this` must fail with our own coded error.
napi_status describe_members(napi_env env, std::span<const Method> members,
                             std::vector<napi_property_descriptor>& statics,
                             std::vector<napi_property_descriptor>& methods) {
  for (const Method& member : members) {
    napi_value function = nullptr;
    napi_status status = napi_create_function(env, member.name, NAPI_AUTO_LENGTH, member.callback,
                                              nullptr, &function);
    if (status != napi_ok) return status;
    const auto attributes = member.is_static
                                ? napi_static
                                : static_cast<napi_property_attributes>(
                                      napi_writable | napi_enumerable | napi_configurable);
    (member.is_static ? statics : methods)
        .push_back(
            {member.name, nullptr, nullptr, nullptr, nullptr, function, attributes, nullptr});
  }
  return napi_ok;
}

void register_class(napi_env env, napi_value exports, EnvState& state, const ClassEntry& entry) {
  const std::string name(class_name(entry.id));
  auto failure = [&name](napi_status status) {
    return Error::status(
        status, "Failed to register class `" + name + "` generate by struct `" + name + "`");
  };

  std::vector<napi_property_descriptor> statics;
  std::vector<napi_property_descriptor> methods;
  napi_value constructor = nullptr;
  napi_status status = describe_members(env, entry.methods, statics, methods);
  if (status == napi_ok) {
    status = napi_define_class(env, name.data(), name.size(), class_constructor, nullptr,
                               statics.size(), statics.data(), &constructor);
  }
  if (status == napi_ok && !methods.empty()) {
    napi_value prototype = nullptr;
    status = napi_get_named_property(env, constructor, "prototype", &prototype);
    if (status == napi_ok) {
      status = napi_define_properties(env, prototype, methods.size(), methods.data());
    }
  }
  if (status != napi_ok) throw_error(env, failure(status));

  // Kept whatever happened above: a missing constructor shows up when an instance is made.
  napi_create_reference(env, constructor, 1,
                        &state.constructors[static_cast<std::size_t>(entry.id)]);

  status = napi_set_named_property(env, exports, name.c_str(), constructor);
  if (status != napi_ok) throw_error(env, failure(status));
}

}  // namespace
}  // namespace korvane_sig

// Defined by hand rather than with NAPI_MODULE_INIT so that it is the only exported symbol.
// Registration allocates too: out of memory, loading fails with the out-of-memory record.
extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env,
                                                                 napi_value exports) noexcept {
  using namespace korvane_sig;
  return at_boundary(env, [&] {
    EnvState& state = create_env_state(env);
    for (const ExportEntry& entry : kExports) register_export(env, exports, entry);
    for (const ClassEntry& entry : kClasses) register_class(env, exports, state, entry);
    for (const ExportEntry& entry : kExtensions) register_export(env, exports, entry);
#if defined(KORVANE_SIG_FAULT_INJECTION)
    for (const ExportEntry& entry : kTestHooks) register_export(env, exports, entry);
#endif
    return exports;
  });
}
