// The crypto service over libcrypto, opened at run time from the files the SSL layer opens.
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <mutex>
#include <utility>
#include <vector>

#include "transport/crypto.h"
#include "transport/shared_library.h"
#include "transport/ssl_library.h"

namespace lumora::net {

namespace {

// The functions used here, named as the library's own.
struct TCryptoLibrary {
  // Each field has the type of the library function of the same name and is filled by looking up
  // that name at run time.
  decltype(&::EVP_MD_CTX_new) EVP_MD_CTX_new;
  decltype(&::EVP_MD_CTX_free) EVP_MD_CTX_free;
  decltype(&::EVP_sha256) EVP_sha256;
  decltype(&::EVP_DigestInit_ex) EVP_DigestInit_ex;
  decltype(&::EVP_DigestUpdate) EVP_DigestUpdate;
  decltype(&::EVP_DigestFinal_ex) EVP_DigestFinal_ex;
  decltype(&::EVP_DigestVerifyInit) EVP_DigestVerifyInit;
  decltype(&::EVP_DigestVerify) EVP_DigestVerify;
  decltype(&::EVP_DigestSignInit) EVP_DigestSignInit;
  decltype(&::EVP_DigestSign) EVP_DigestSign;
  decltype(&::EVP_PKEY_free) EVP_PKEY_free;
  decltype(&::EVP_PKEY_CTX_new_id) EVP_PKEY_CTX_new_id;
  decltype(&::EVP_PKEY_CTX_free) EVP_PKEY_CTX_free;
  decltype(&::EVP_PKEY_CTX_ctrl) EVP_PKEY_CTX_ctrl;
  decltype(&::EVP_PKEY_keygen_init) EVP_PKEY_keygen_init;
  decltype(&::EVP_PKEY_keygen) EVP_PKEY_keygen;
  decltype(&::EVP_PKEY2PKCS8) EVP_PKEY2PKCS8;
  decltype(&::PKCS8_PRIV_KEY_INFO_free) PKCS8_PRIV_KEY_INFO_free;
  decltype(&::i2d_PKCS8_PRIV_KEY_INFO) i2d_PKCS8_PRIV_KEY_INFO;
  decltype(&::d2i_AutoPrivateKey) d2i_AutoPrivateKey;
  decltype(&::d2i_PUBKEY) d2i_PUBKEY;
  decltype(&::i2d_PUBKEY) i2d_PUBKEY;
  decltype(&::ECDSA_SIG_new) ECDSA_SIG_new;
  decltype(&::ECDSA_SIG_free) ECDSA_SIG_free;
  decltype(&::ECDSA_SIG_set0) ECDSA_SIG_set0;
  decltype(&::ECDSA_SIG_get0) ECDSA_SIG_get0;
  decltype(&::i2d_ECDSA_SIG) i2d_ECDSA_SIG;
  decltype(&::d2i_ECDSA_SIG) d2i_ECDSA_SIG;
  decltype(&::BN_bin2bn) BN_bin2bn;
  decltype(&::BN_bn2binpad) BN_bn2binpad;
  decltype(&::BN_free) BN_free;
  decltype(&::ERR_clear_error) ERR_clear_error;
};

// Pairs a function's name with the address of its field, so that the loader can fill the struct by
// name.
#define LUMORA_CRYPTO_SLOT(name)                     \
  std::pair<const char*, void**> {                   \
#name, reinterpret_cast < void**>(&library.name) \
  }

// The pointers refer into library, which must outlive the returned list.
std::vector<std::pair<const char*, void**>> FunctionSlots(TCryptoLibrary& library) {
  return {
      LUMORA_CRYPTO_SLOT(EVP_MD_CTX_new),
      LUMORA_CRYPTO_SLOT(EVP_MD_CTX_free),
      LUMORA_CRYPTO_SLOT(EVP_sha256),
      LUMORA_CRYPTO_SLOT(EVP_DigestInit_ex),
      LUMORA_CRYPTO_SLOT(EVP_DigestUpdate),
      LUMORA_CRYPTO_SLOT(EVP_DigestFinal_ex),
      LUMORA_CRYPTO_SLOT(EVP_DigestVerifyInit),
      LUMORA_CRYPTO_SLOT(EVP_DigestVerify),
      LUMORA_CRYPTO_SLOT(EVP_DigestSignInit),
      LUMORA_CRYPTO_SLOT(EVP_DigestSign),
      LUMORA_CRYPTO_SLOT(EVP_PKEY_free),
      LUMORA_CRYPTO_SLOT(EVP_PKEY_CTX_new_id),
      LUMORA_CRYPTO_SLOT(EVP_PKEY_CTX_free),
      LUMORA_CRYPTO_SLOT(EVP_PKEY_CTX_ctrl),
      LUMORA_CRYPTO_SLOT(EVP_PKEY_keygen_init),
      LUMORA_CRYPTO_SLOT(EVP_PKEY_keygen),
      LUMORA_CRYPTO_SLOT(EVP_PKEY2PKCS8),
      LUMORA_CRYPTO_SLOT(PKCS8_PRIV_KEY_INFO_free),
      LUMORA_CRYPTO_SLOT(i2d_PKCS8_PRIV_KEY_INFO),
      LUMORA_CRYPTO_SLOT(d2i_AutoPrivateKey),
      LUMORA_CRYPTO_SLOT(d2i_PUBKEY),
      LUMORA_CRYPTO_SLOT(i2d_PUBKEY),
      LUMORA_CRYPTO_SLOT(ECDSA_SIG_new),
      LUMORA_CRYPTO_SLOT(ECDSA_SIG_free),
      LUMORA_CRYPTO_SLOT(ECDSA_SIG_set0),
      LUMORA_CRYPTO_SLOT(ECDSA_SIG_get0),
      LUMORA_CRYPTO_SLOT(i2d_ECDSA_SIG),
      LUMORA_CRYPTO_SLOT(d2i_ECDSA_SIG),
      LUMORA_CRYPTO_SLOT(BN_bin2bn),
      LUMORA_CRYPTO_SLOT(BN_bn2binpad),
      LUMORA_CRYPTO_SLOT(BN_free),
      LUMORA_CRYPTO_SLOT(ERR_clear_error),
  };
}

#undef LUMORA_CRYPTO_SLOT

// These three are guarded by load_mutex; loaded_library is written once and then only read.
std::mutex load_mutex;
TCryptoLibrary loaded_library;
bool library_loaded = false;

// Opens the first crypto library of the SSL layer's list that has every function; it stays open
// for the rest of the process.
bool TryLoad(TCryptoLibrary& library) {
  for (const TSSLLibraryFiles& files : SSLLibraryFiles) {
    void* handle = OpenSharedLibrary(files.crypto.c_str());
    // A file that cannot be opened is skipped and the next file set is tried.
    if (handle == nullptr) continue;
    bool complete = true;
    for (const auto& [name, address] : FunctionSlots(library)) {
      *address = FindSharedSymbol(handle, name);
      // Every name is looked up even after one is missing, but only a library that has all of them
      // is used.
      complete = complete && *address != nullptr;
    }
    if (complete) return true;
    // An incomplete library is closed. The fields of the struct still hold its addresses, which is
    // why Library copies the struct only on success.
    CloseSharedLibrary(handle);
  }
  return false;
}

// A failed load is not remembered, so every call retries the load and raises again until it works.
const TCryptoLibrary& Library() {
  std::lock_guard lock(load_mutex);
  if (!library_loaded) {
    TCryptoLibrary library{};
    if (!TryLoad(library)) {
      throw ENetCryptoError(
          "Could not load the crypto library: hashes and signatures cannot be checked.");
    }
    loaded_library = library;
    library_loaded = true;
  }
  return loaded_library;
}

// Clears the library's error queue before throwing, so the stale errors do not reach later calls.
[[noreturn]] void Fail(const TCryptoLibrary& library, const char* step) {
  library.ERR_clear_error();
  throw ENetCryptoError(std::string("The crypto library failed: ") + step);
}

const unsigned char* Bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// Owners of the library's objects, each freed by the library's own function.
template <class T, void (*TCryptoLibrary::*Free)(T*)>
class TOwned {
 public:
  TOwned(const TCryptoLibrary& library, T* object) : library_(library), object_(object) {}
  ~TOwned() {
    // The Free template argument selects which function-pointer field of the library frees the
    // object.
    if (object_ != nullptr) (library_.*Free)(object_);
  }
  TOwned(const TOwned&) = delete;
  TOwned& operator=(const TOwned&) = delete;
  T* Get() const { return object_; }
  // Gives up ownership and returns the object, so the caller becomes responsible for freeing it.
  T* Release() { return std::exchange(object_, nullptr); }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  const TCryptoLibrary& library_;
  T* object_;
};

using TOwnedKey = TOwned<EVP_PKEY, &TCryptoLibrary::EVP_PKEY_free>;
using TOwnedDigest = TOwned<EVP_MD_CTX, &TCryptoLibrary::EVP_MD_CTX_free>;
using TOwnedSignature = TOwned<ECDSA_SIG, &TCryptoLibrary::ECDSA_SIG_free>;
using TOwnedKeyContext = TOwned<EVP_PKEY_CTX, &TCryptoLibrary::EVP_PKEY_CTX_free>;
using TOwnedPkcs8 = TOwned<PKCS8_PRIV_KEY_INFO, &TCryptoLibrary::PKCS8_PRIV_KEY_INFO_free>;

// The DER form written by an i2d function of the library.
template <class T>
std::string ToDer(const TCryptoLibrary& library, int (*i2d)(T, unsigned char**), T object,
                  const char* step) {
  // The first call with a null buffer only measures the size; the second writes the DER into the
  // string and must produce the same number of bytes.
  const int size = i2d(object, nullptr);
  if (size <= 0) Fail(library, step);
  std::string der(static_cast<std::size_t>(size), '\0');
  auto* out = reinterpret_cast<unsigned char*>(der.data());
  if (i2d(object, &out) != size) Fail(library, step);
  return der;
}

std::string PublicKeyOf(const TCryptoLibrary& library, EVP_PKEY* key) {
  return ToDer(library, library.i2d_PUBKEY, static_cast<const EVP_PKEY*>(key), "i2d_PUBKEY");
}

// The DER signature the library takes, made from r followed by s.
std::string DerSignature(const TCryptoLibrary& library, std::string_view signature) {
  TOwnedSignature ecdsa(library, library.ECDSA_SIG_new());
  // Reads r and s as big-endian numbers from bytes 0 to 31 and 32 to 63. The caller has already
  // checked that the signature is 64 bytes long.
  BIGNUM* r = library.BN_bin2bn(Bytes(signature), 32, nullptr);
  BIGNUM* s = library.BN_bin2bn(Bytes(signature) + 32, 32, nullptr);
  // On success ECDSA_SIG_set0 takes ownership of r and s. On any failure they are freed here, and
  // the signature object itself is freed by ecdsa.
  if (!ecdsa || r == nullptr || s == nullptr || library.ECDSA_SIG_set0(ecdsa.Get(), r, s) != 1) {
    library.BN_free(r);
    library.BN_free(s);
    Fail(library, "ECDSA_SIG_set0");
  }
  return ToDer(library, library.i2d_ECDSA_SIG, static_cast<const ECDSA_SIG*>(ecdsa.Get()),
               "i2d_ECDSA_SIG");
}

// r followed by s, from the DER signature the library made.
std::string RawSignature(const TCryptoLibrary& library, std::string_view der) {
  const unsigned char* in = Bytes(der);
  // d2i_ECDSA_SIG parses the variable-length DER that the library produced when signing.
  TOwnedSignature ecdsa(library, library.d2i_ECDSA_SIG(nullptr, &in, long(der.size())));
  if (!ecdsa) Fail(library, "d2i_ECDSA_SIG");
  const BIGNUM* r = nullptr;
  const BIGNUM* s = nullptr;
  // r and s stay owned by ecdsa, so they are not freed here.
  library.ECDSA_SIG_get0(ecdsa.Get(), &r, &s);
  std::string raw(kP256SignatureSize, '\0');
  auto* out = reinterpret_cast<unsigned char*>(raw.data());
  // BN_bn2binpad pads on the left with zeros, so an r of 31 bytes becomes a zero byte followed by
  // its 31 bytes. A number too large for 32 bytes fails.
  if (library.BN_bn2binpad(r, out, 32) != 32 || library.BN_bn2binpad(s, out + 32, 32) != 32) {
    Fail(library, "BN_bn2binpad");
  }
  return raw;
}

EVP_PKEY* ReadPrivateKey(const TCryptoLibrary& library, std::string_view privateKey) {
  const unsigned char* in = Bytes(privateKey);
  TOwnedKey key(library, library.d2i_AutoPrivateKey(nullptr, &in, long(privateKey.size())));
  // The curve is checked by writing the public key out and testing it against the P-256 header. A
  // key of any other type or curve raises instead of being used.
  if (!key || P256PointOf(PublicKeyOf(library, key.Get())).empty()) {
    library.ERR_clear_error();
    throw ENetCryptoError("The private key is not a P-256 key.");
  }
  // The caller wraps the returned key in its own TOwnedKey.
  return key.Release();
}

}  // namespace

struct TSha256::TState {
  // Refers to loaded_library, which stays valid for the rest of the process once loaded.
  const TCryptoLibrary& library;
  TOwnedDigest context;
  bool finished = false;
};

TSha256::TSha256() {
  const TCryptoLibrary& library = Library();
  // Library() raises before any state exists when the crypto library cannot be loaded.
  state_.reset(new TState{library, TOwnedDigest(library, library.EVP_MD_CTX_new())});
  if (!state_->context ||
      library.EVP_DigestInit_ex(state_->context.Get(), library.EVP_sha256(), nullptr) != 1) {
    Fail(library, "EVP_DigestInit_ex");
  }
}

TSha256::~TSha256() = default;

void TSha256::Update(const void* data, std::size_t size) {
  if (state_->finished) throw ENetCryptoError("SHA-256: the digest is already finished");
  if (state_->library.EVP_DigestUpdate(state_->context.Get(), data, size) != 1) {
    Fail(state_->library, "EVP_DigestUpdate");
  }
  // The count grows only after the library has accepted the bytes.
  bytesHashed_ += static_cast<std::int64_t>(size);
}

TSha256Digest TSha256::Finish() {
  if (state_->finished) throw ENetCryptoError("SHA-256: the digest is already finished");
  // The flag is set before the library call, so the object is unusable after Finish even if that
  // call fails.
  state_->finished = true;
  TSha256Digest digest{};
  unsigned int size = 0;
  // A digest length other than 32 bytes is treated as a failure.
  if (state_->library.EVP_DigestFinal_ex(state_->context.Get(), digest.data(), &size) != 1 ||
      size != digest.size()) {
    Fail(state_->library, "EVP_DigestFinal_ex");
  }
  return digest;
}

bool VerifyP256Signature(std::string_view publicKey, std::string_view message,
                         std::string_view signature) {
  // The library is loaded before the arguments are checked, so a missing library raises
  // ENetCryptoError even for a malformed key.
  const TCryptoLibrary& library = Library();
  if (P256PointOf(publicKey).empty() || signature.size() != kP256SignatureSize) return false;
  const unsigned char* in = Bytes(publicKey);
  // The key has already passed the header check, so a parse failure can only come from its point.
  TOwnedKey key(library, library.d2i_PUBKEY(nullptr, &in, long(publicKey.size())));
  if (!key) {
    // A point that is not on the curve.
    library.ERR_clear_error();
    return false;
  }
  const std::string der = DerSignature(library, signature);
  TOwnedDigest context(library, library.EVP_MD_CTX_new());
  if (!context || library.EVP_DigestVerifyInit(context.Get(), nullptr, library.EVP_sha256(),
                                               nullptr, key.Get()) != 1) {
    Fail(library, "EVP_DigestVerifyInit");
  }
  // The library hashes the message itself, with SHA-256 as chosen at init.
  const int verdict = library.EVP_DigestVerify(context.Get(), Bytes(der), der.size(),
                                               Bytes(message), message.size());
  // A rejected signature can leave errors queued, and they are cleared here so that later calls
  // start clean.
  library.ERR_clear_error();
  // Only 1 means valid; 0 and negative results all give false.
  return verdict == 1;
}

TP256KeyPair GenerateP256Key() {
  const TCryptoLibrary& library = Library();
  TOwnedKeyContext context(library, library.EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr));
  EVP_PKEY* generated = nullptr;
  // The curve is chosen by its NID, so the key is a named-curve P-256 key whose public form
  // matches the header that P256PointOf expects.
  if (!context || library.EVP_PKEY_keygen_init(context.Get()) != 1 ||
      library.EVP_PKEY_CTX_ctrl(
          context.Get(), EVP_PKEY_EC, EVP_PKEY_OP_PARAMGEN | EVP_PKEY_OP_KEYGEN,
          EVP_PKEY_CTRL_EC_PARAMGEN_CURVE_NID, NID_X9_62_prime256v1, nullptr) <= 0 ||
      library.EVP_PKEY_keygen(context.Get(), &generated) != 1) {
    Fail(library, "EVP_PKEY_keygen");
  }
  TOwnedKey key(library, generated);
  TOwnedPkcs8 pkcs8(library, library.EVP_PKEY2PKCS8(key.Get()));
  if (!pkcs8) Fail(library, "EVP_PKEY2PKCS8");
  // The private key is written as PKCS#8 DER and the public key as SubjectPublicKeyInfo DER.
  return {ToDer(library, library.i2d_PKCS8_PRIV_KEY_INFO,
                static_cast<const PKCS8_PRIV_KEY_INFO*>(pkcs8.Get()), "i2d_PKCS8_PRIV_KEY_INFO"),
          PublicKeyOf(library, key.Get())};
}

std::string P256PublicKeyOf(std::string_view privateKey) {
  const TCryptoLibrary& library = Library();
  TOwnedKey key(library, ReadPrivateKey(library, privateKey));
  return PublicKeyOf(library, key.Get());
}

std::string SignP256(std::string_view privateKey, std::string_view message) {
  const TCryptoLibrary& library = Library();
  TOwnedKey key(library, ReadPrivateKey(library, privateKey));
  TOwnedDigest context(library, library.EVP_MD_CTX_new());
  std::size_t size = 0;
  if (!context ||
      library.EVP_DigestSignInit(context.Get(), nullptr, library.EVP_sha256(), nullptr,
                                 key.Get()) != 1 ||
      library.EVP_DigestSign(context.Get(), nullptr, &size, Bytes(message), message.size()) != 1) {
    Fail(library, "EVP_DigestSign");
  }
  std::string der(size, '\0');
  if (library.EVP_DigestSign(context.Get(), reinterpret_cast<unsigned char*>(der.data()), &size,
                             Bytes(message), message.size()) != 1) {
    Fail(library, "EVP_DigestSign");
  }
  // A DER signature can be shorter than that largest size, so the string is cut to the length
  // actually written.
  der.resize(size);
  // Converts the DER signature to the fixed 64-byte form r then s.
  return RawSignature(library, der);
}

}  // namespace lumora::net
