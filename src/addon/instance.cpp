#include "instance.hpp"

namespace korvane_sig {

namespace {

thread_local bool tls_constructing_from_native = false;

void delete_env_state(napi_env env, void* data, void* /*hint*/) {
  auto* state = static_cast<EnvState*>(data);
  for (napi_ref& ref : state->constructors) {
    if (ref != nullptr) napi_delete_reference(env, ref);
  }
  for (napi_ref ref : {state->promise_constructor, state->promise_executor}) {
    if (ref != nullptr) napi_delete_reference(env, ref);
  }
  for (napi_ref ref : state->pending_promises) napi_delete_reference(env, ref);
  delete state;
}

}  // namespace

EnvState& create_env_state(napi_env env) {
  auto* state = new EnvState();
  if (napi_set_instance_data(env, state, delete_env_state, nullptr) != napi_ok) {
    napi_fatal_error("korvane_sig::create_env_state", NAPI_AUTO_LENGTH,
                     "napi_set_instance_data failed", NAPI_AUTO_LENGTH);
  }
  return *state;
}

EnvState* env_state(napi_env env) {
  void* data = nullptr;
  if (napi_get_instance_data(env, &data) != napi_ok) return nullptr;
  return static_cast<EnvState*>(data);
}

bool constructing_from_native() { return tls_constructing_from_native; }

ConstructingFromNative::ConstructingFromNative() : previous_(tls_constructing_from_native) {
  tls_constructing_from_native = true;
}
ConstructingFromNative::~ConstructingFromNative() { tls_constructing_from_native = previous_; }

}  // namespace korvane_sig

namespace korvane_sig::detail {

namespace {

// One tag per wrapping class: an object is accepted as class C only if it carries C's tag, so a
// Signature's memory is never read as a PublicKey, nor another add-on's object as ours. Indexed
// by ClassId; AsyncAggregateWithRandomness, last, has no instances and no tag.
constexpr std::array<napi_type_tag, 3> kTypeTags = {{
    {0x6b6f7276616e6501ULL, 0x9c1f5e2a7d4b3c01ULL},  // SecretKey
    {0x6b6f7276616e6502ULL, 0x9c1f5e2a7d4b3c02ULL},  // PublicKey
    {0x6b6f7276616e6503ULL, 0x9c1f5e2a7d4b3c03ULL},  // Signature
}};
static_assert(kTypeTags.size() == static_cast<std::size_t>(ClassId::AsyncAggregateWithRandomness),
              "one tag per class with instances, indexed by ClassId");

const napi_type_tag& type_tag(ClassId id) { return kTypeTags[static_cast<std::size_t>(id)]; }

std::string quoted_class(std::string_view prefix, ClassId id, std::string_view suffix = "") {
  return std::string(prefix) + "`" + std::string(class_name(id)) + "`" + std::string(suffix);
}

// Runs the constructor with the class constructor's guard lifted.
napi_status run_constructor(napi_env env, napi_value constructor, napi_value* object) {
  ConstructingFromNative allow;
  return napi_new_instance(env, constructor, 0, nullptr, object);
}

}  // namespace

std::string unwrap_message(ClassId id, Unwrapping reader) {
  switch (reader) {
    case Unwrapping::This:
      return quoted_class("Failed to unwrap exclusive reference of ", id, " type from napi value");
    case Unwrapping::Argument:
      return quoted_class("Failed to recover ", id, " type from napi value");
    case Unwrapping::Held:
      break;
  }
  return "Unwrap value [korvane_sig::" + std::string(class_name(id)) +
         "] from class Reference failed";
}

Status hold(napi_env env, napi_ref wrap) {
  napi_status status = napi_reference_ref(env, wrap, nullptr);
  if (status != napi_ok) return Error::status(status, "Failed to ref napi reference");
  return {};
}

Result<napi_value> get_field(napi_env env, napi_value object, const char* name,
                             std::string_view suffix) {
  // null and undefined have no properties: refused before reading, with the status Node gives
  // (some hosts throw their own TypeError instead). Other primitives are read as their objects.
  napi_valuetype type{};
  napi_status status = napi_typeof(env, object, &type);
  if (status != napi_ok) return with_suffix(Error::status(status, ""), suffix);
  if (type == napi_undefined || type == napi_null) {
    return with_suffix(Error::status(napi_object_expected, "Failed to get property with field `" +
                                                               std::string(name) + "`"),
                       suffix);
  }
  napi_value value = nullptr;
  status = napi_get_named_property(env, object, name, &value);
  if (status != napi_ok) {
    // An exception thrown by a getter or a Proxy trap is the caller's own and stands.
    return with_suffix(
        Error::status(status, "Failed to get property with field `" + std::string(name) + "`"),
        suffix);
  }
  status = napi_typeof(env, value, &type);
  if (status != napi_ok) return with_suffix(Error::status(status, ""), suffix);
  if (type == napi_undefined) {
    return Error::status(napi_invalid_arg, "Missing field `" + std::string(name) + "`");
  }
  return value;
}

Error with_suffix(Error error, std::string_view suffix) {
  error.reason += suffix;
  return error;
}

Result<void*> unwrap_checked(napi_env env, napi_value object, ClassId id, Unwrapping reader) {
  // Only objects can be wrapped: anything else is refused as Node refuses it, before unwrapping.
  napi_valuetype type{};
  napi_status status = napi_typeof(env, object, &type);
  if (status != napi_ok) return Error::status(status, unwrap_message(id, reader));
  if (type != napi_object && type != napi_function) {
    return Error::status(napi_invalid_arg, unwrap_message(id, reader));
  }
  void* data = nullptr;
  status = napi_unwrap(env, object, &data);
  if (status != napi_ok) return Error::status(status, unwrap_message(id, reader));
  bool tagged = false;
  status = napi_check_object_type_tag(env, object, &type_tag(id), &tagged);
  if (status != napi_ok) return Error::status(status, unwrap_message(id, reader));
  if (!tagged) return Error::status(napi_invalid_arg, unwrap_message(id, reader));
  return data;
}

Result<napi_value> construct_registered(napi_env env, ClassId id, bool held) {
  EnvState* state = env_state(env);
  napi_ref ref = state != nullptr ? state->constructors[static_cast<std::size_t>(id)] : nullptr;
  if (ref == nullptr) {
    return Error::status(
        napi_invalid_arg,
        quoted_class("Failed to get constructor of class ", id,
                     held ? "" : " while converting the result to a JavaScript value"));
  }
  napi_value constructor = nullptr;
  napi_status status = napi_get_reference_value(env, ref, &constructor);
  if (status != napi_ok || constructor == nullptr) {
    return Error::status(status != napi_ok ? status : napi_generic_failure,
                         quoted_class("Failed to get constructor reference of class ", id));
  }
  napi_value object = nullptr;
  status = run_constructor(env, constructor, &object);
  if (status != napi_ok)
    return Error::status(status, quoted_class("Failed to construct class ", id));
  return object;
}

Result<napi_value> construct_with(napi_env env, napi_value constructor, ClassId id) {
  // A `this` that is no function cannot construct: refused as Node refuses it, before the call.
  napi_valuetype type{};
  napi_status status = napi_typeof(env, constructor, &type);
  if (status != napi_ok) {
    return Error::status(status, quoted_class("Failed to create instance of class ", id));
  }
  if (type != napi_function) {
    return Error::status(napi_invalid_arg, quoted_class("Failed to create instance of class ", id));
  }
  napi_value object = nullptr;
  status = run_constructor(env, constructor, &object);
  // A constructor that threw (a subclass's, say) leaves its exception pending: the record is then
  // a PendingException, which throws nothing, and that exception stands.
  if (status != napi_ok) {
    return Error::status(status, quoted_class("Failed to create instance of class ", id));
  }
  return object;
}

Status wrap_object(napi_env env, napi_value object, ClassId id, void* data, napi_finalize finalize,
                   napi_ref* wrap) {
  auto failure = [id](napi_status status) {
    return Error::status(status, quoted_class("Failed to wrap native object of class ", id));
  };
  // An object that is already wrapped (one of ours, or another add-on's, handed back by a
  // subclass constructor) fails here, before it could carry our tag.
  napi_status status = napi_wrap(env, object, data, finalize, nullptr, wrap);
  if (status != napi_ok) return failure(status);
  status = napi_type_tag_object(env, object, &type_tag(id));
  if (status != napi_ok) {
    void* unused = nullptr;
    napi_remove_wrap(env, object, &unused);  // the finalizer is not called after this
    napi_delete_reference(env, *wrap);
    *wrap = nullptr;
    return failure(status);
  }
  return {};
}

}  // namespace korvane_sig::detail

namespace korvane_sig {

Result<SignatureSet> read_signature_set(napi_env env, napi_value value) {
  auto msg = read_field(env, value, "msg", " on SignatureSet.msg", read_byte_view);
  if (!msg.ok()) return std::move(msg).error();
  auto pk = read_field(env, value, "pk", " on SignatureSet.pk", read_held<ClassId::PublicKey>);
  if (!pk.ok()) return std::move(pk).error();
  auto sig = read_field(env, value, "sig", " on SignatureSet.sig", read_held<ClassId::Signature>);
  if (!sig.ok()) return std::move(sig).error();
  return SignatureSet{std::move(msg).value(), std::move(pk).value(), std::move(sig).value()};
}

Result<PkAndSerializedSig> read_pk_and_serialized_sig(napi_env env, napi_value value) {
  auto pk =
      read_field(env, value, "pk", " on PkAndSerializedSig.pk", read_held<ClassId::PublicKey>);
  if (!pk.ok()) return std::move(pk).error();
  auto sig = read_field(env, value, "sig", " on PkAndSerializedSig.sig", read_byte_view);
  if (!sig.ok()) return std::move(sig).error();
  return PkAndSerializedSig{std::move(pk).value(), std::move(sig).value()};
}

Result<napi_value> write_key_and_signature(napi_env env, Held<ClassId::PublicKey> pk,
                                           Held<ClassId::Signature> sig) {
  napi_value result = nullptr;
  napi_status status = napi_create_object(env, &result);
  if (status != napi_ok) return Error::status(status, "");
  auto set = [&](const char* name, Result<napi_value> value) -> Status {
    if (!value.ok()) return std::move(value).error();
    napi_status set_status = napi_set_named_property(env, result, name, value.value());
    if (set_status != napi_ok) {
      return Error::status(set_status,
                           "Failed to set property with field `" + std::string(name) + "`");
    }
    return {};
  };
  Status done = set("pk", pk.object());
  if (done.ok()) done = set("sig", sig.object());
  if (!done.ok()) return std::move(done).error();
  return result;  // pk and sig are released here; the object holds them now
}

}  // namespace korvane_sig
