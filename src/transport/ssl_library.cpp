/*
 * Loads the crypto and SSL libraries at run time by trying each file pair of SSLLibraryFiles in
 * order, filling a TSSLLibrary with every function looked up by name. A pair is used only when
 * both files open, every required function resolves and OPENSSL_init_ssl succeeds; otherwise it is
 * closed and the next pair is tried. The successful table is cached under a mutex, so the work is
 * done once per process and later calls return the same reference. Libraries of a pair that was
 * kept are never closed.
 */
#include "transport/ssl_library.h"

#include <mutex>

#include "transport/shared_library.h"
#include "transport/ssl_exceptions.h"

namespace lumora::net {

// Read on every load attempt, so replacing it matters only until one load succeeds.
std::vector<TSSLLibraryFiles> SSLLibraryFiles = {
#ifdef _WIN32
    {"libcrypto-3-x64.dll", "libssl-3-x64.dll"},
    {"libcrypto-3.dll", "libssl-3.dll"},
    {"libcrypto-1_1-x64.dll", "libssl-1_1-x64.dll"},
    {"libcrypto-1_1.dll", "libssl-1_1.dll"},
    {"libeay32.dll", "ssleay32.dll"},
#else
    {"libcrypto.so.3", "libssl.so.3"},
    {"libcrypto.so.1.1", "libssl.so.1.1"},
#endif
};

namespace {

constexpr const char* kCouldNotLoad = "Could not load SSL library.";

// Picks which of the two opened libraries a function is looked up in.
enum TLibraryPart { kSSLPart, kCryptoPart };

// One entry per TSSLLibrary member: its symbol name, the member to fill, its library, and whether
// its absence rejects the pair.
struct TFunctionSlot {
  const char* name;
  void** address;
  TLibraryPart part;
  bool required;
};

// Stringizes name for the lookup and takes the address of the member of the same name, so a member
// and the symbol it is filled from cannot differ.
#define LUMORA_SSL_SLOT(name, part, required)                        \
  TFunctionSlot {                                                    \
#name, reinterpret_cast < void**>(&library.name), part, required \
  }

// The slots point into the given library, so the table is rebuilt for each TSSLLibrary it fills;
// an optional function that is absent leaves its member null.
std::vector<TFunctionSlot> FunctionSlots(TSSLLibrary& library) {
  return {
      LUMORA_SSL_SLOT(OPENSSL_init_ssl, kSSLPart, true),
      LUMORA_SSL_SLOT(TLS_method, kSSLPart, true),
      LUMORA_SSL_SLOT(TLS_client_method, kSSLPart, true),
      LUMORA_SSL_SLOT(TLS_server_method, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_CTX_new, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_CTX_free, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_CTX_ctrl, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_CTX_set_options, kSSLPart, false),
      LUMORA_SSL_SLOT(SSL_CTX_set_default_read_buffer_len, kSSLPart, false),
      LUMORA_SSL_SLOT(SSL_CTX_set_cipher_list, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_CTX_use_certificate_file, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_CTX_use_PrivateKey_file, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_CTX_check_private_key, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_CTX_set_default_passwd_cb, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_CTX_set_default_passwd_cb_userdata, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_CTX_set_default_verify_paths, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_CTX_load_verify_locations, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_CTX_set_info_callback, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_CTX_set_verify, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_CTX_set_verify_depth, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_CTX_get_verify_depth, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_CTX_set_session_id_context, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_load_client_CA_file, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_CTX_set_client_CA_list, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_new, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_free, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_ctrl, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_set_bio, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_set_ex_data, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_get_ex_data, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_get_ex_data_X509_STORE_CTX_idx, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_get0_param, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_connect, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_accept, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_read, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_write, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_has_pending, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_get_error, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_get_verify_result, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_shutdown, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_state_string_long, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_get_current_cipher, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_CIPHER_get_name, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_CIPHER_get_version, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_CIPHER_get_bits, kSSLPart, true),
      LUMORA_SSL_SLOT(SSL_CIPHER_description, kSSLPart, true),
      LUMORA_SSL_SLOT(BIO_meth_new, kCryptoPart, true),
      LUMORA_SSL_SLOT(BIO_meth_set_read, kCryptoPart, true),
      LUMORA_SSL_SLOT(BIO_meth_set_write, kCryptoPart, true),
      LUMORA_SSL_SLOT(BIO_meth_set_ctrl, kCryptoPart, true),
      LUMORA_SSL_SLOT(BIO_new, kCryptoPart, true),
      LUMORA_SSL_SLOT(BIO_set_data, kCryptoPart, true),
      LUMORA_SSL_SLOT(BIO_get_data, kCryptoPart, true),
      LUMORA_SSL_SLOT(BIO_set_init, kCryptoPart, true),
      LUMORA_SSL_SLOT(X509_NAME_oneline, kCryptoPart, true),
      LUMORA_SSL_SLOT(X509_get_subject_name, kCryptoPart, true),
      LUMORA_SSL_SLOT(X509_get_issuer_name, kCryptoPart, true),
      LUMORA_SSL_SLOT(X509_STORE_CTX_get_current_cert, kCryptoPart, true),
      LUMORA_SSL_SLOT(X509_STORE_CTX_get_error, kCryptoPart, true),
      LUMORA_SSL_SLOT(X509_STORE_CTX_set_error, kCryptoPart, true),
      LUMORA_SSL_SLOT(X509_STORE_CTX_get_error_depth, kCryptoPart, true),
      LUMORA_SSL_SLOT(X509_STORE_CTX_get_ex_data, kCryptoPart, true),
      LUMORA_SSL_SLOT(X509_verify_cert_error_string, kCryptoPart, true),
      LUMORA_SSL_SLOT(X509_VERIFY_PARAM_set1_host, kCryptoPart, true),
      LUMORA_SSL_SLOT(X509_VERIFY_PARAM_set_hostflags, kCryptoPart, true),
      LUMORA_SSL_SLOT(X509_VERIFY_PARAM_set1_ip_asc, kCryptoPart, true),
      LUMORA_SSL_SLOT(ERR_get_error, kCryptoPart, true),
      LUMORA_SSL_SLOT(ERR_error_string_n, kCryptoPart, true),
      LUMORA_SSL_SLOT(ERR_clear_error, kCryptoPart, true),
  };
}

#undef LUMORA_SSL_SLOT

// Both libraries of one pair, closed again unless kept.
class TOpenedPair {
 public:
  // The SSL library is opened only when the crypto library opened; Opened needs both.
  explicit TOpenedPair(const TSSLLibraryFiles& files)
      : crypto_(OpenSharedLibrary(files.crypto.c_str())),
        ssl_(crypto_ ? OpenSharedLibrary(files.ssl.c_str()) : nullptr) {}
  ~TOpenedPair() {
    // The handles are stored nowhere else, so a kept pair stays open until the process ends.
    if (kept_) return;
    // The SSL library is closed before the crypto library it depends on.
    if (ssl_) CloseSharedLibrary(ssl_);
    if (crypto_) CloseSharedLibrary(crypto_);
  }
  TOpenedPair(const TOpenedPair&) = delete;
  TOpenedPair& operator=(const TOpenedPair&) = delete;

  bool Opened() const { return crypto_ && ssl_; }
  // Fills every slot from its library; false when a required function is missing.
  bool Resolve(TSSLLibrary& library) {
    for (const TFunctionSlot& slot : FunctionSlots(library)) {
      *slot.address = FindSharedSymbol(slot.part == kSSLPart ? ssl_ : crypto_, slot.name);
      // Stops at the first missing required function; slots filled so far are overwritten when a
      // later pair resolves every slot.
      if (!*slot.address && slot.required) return false;
    }
    return true;
  }
  // The libraries stay open for the rest of the process: callbacks of the library may still
  // run while other objects are destroyed at exit.
  void Keep() { kept_ = true; }

 private:
  void* crypto_;
  void* ssl_;
  bool kept_ = false;
};

// Guards the one-time load and the cached table.
std::mutex load_mutex;
TSSLLibrary loaded_library;
bool library_loaded = false;

bool TryLoad(TSSLLibrary& library) {
  for (const TSSLLibraryFiles& files : SSLLibraryFiles) {
    TOpenedPair pair(files);
    if (!pair.Opened() || !pair.Resolve(library)) continue;
    // Also loads the error strings that TakeSSLErrorText reads; a result below 1 rejects this pair
    // like a missing function.
    if (library.OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                                 nullptr) < 1) {
      continue;
    }
    // Without this the destructor would close the libraries the filled table points into.
    pair.Keep();
    return true;
  }
  return false;
}

}  // namespace

const TSSLLibrary& LoadSSLLibrary() {
  std::lock_guard lock(load_mutex);
  if (!library_loaded) {
    // Filled in a local so a failed attempt leaves loaded_library and library_loaded untouched and
    // the next call tries again.
    TSSLLibrary library{};
    if (!TryLoad(library)) throw ENetOSSLCouldNotLoadSSLLibrary(kCouldNotLoad);
    loaded_library = library;
    library_loaded = true;
  }
  // A reference to the static table, which is not written again once library_loaded is set.
  return loaded_library;
}

std::string TakeSSLErrorText(const TSSLLibrary& library) {
  // Takes the oldest code from the calling thread's error queue; 0 means the queue is empty.
  const unsigned long code = library.ERR_get_error();
  if (code == 0) return {};
  // The remaining queued errors are discarded so they are not reported with a later failure.
  library.ERR_clear_error();
  char text[256];
  // Writes at most 256 bytes, truncating the text and always terminating it.
  library.ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace lumora::net
