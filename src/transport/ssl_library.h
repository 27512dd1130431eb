// The system's SSL and crypto libraries, opened at run time: nothing is linked against them, so
// programs run without them until an encrypted connection is made. Every function is looked up
// by name; the library headers supply only the types and constants.
#pragma once

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <string>
#include <vector>

namespace lumora::net {

// The functions used by the encrypted transport. Members named as the library's functions;
// optional ones are null when the library lacks them.
struct TSSLLibrary {
  // ssl library
  decltype(&::OPENSSL_init_ssl) OPENSSL_init_ssl;
  decltype(&::TLS_method) TLS_method;
  decltype(&::TLS_client_method) TLS_client_method;
  decltype(&::TLS_server_method) TLS_server_method;
  decltype(&::SSL_CTX_new) SSL_CTX_new;
  decltype(&::SSL_CTX_free) SSL_CTX_free;
  decltype(&::SSL_CTX_ctrl) SSL_CTX_ctrl;
  decltype(&::SSL_CTX_set_options) SSL_CTX_set_options;                                  // optional
  decltype(&::SSL_CTX_set_default_read_buffer_len) SSL_CTX_set_default_read_buffer_len;  // optional
  decltype(&::SSL_CTX_set_cipher_list) SSL_CTX_set_cipher_list;
  decltype(&::SSL_CTX_use_certificate_file) SSL_CTX_use_certificate_file;
  decltype(&::SSL_CTX_use_PrivateKey_file) SSL_CTX_use_PrivateKey_file;
  decltype(&::SSL_CTX_check_private_key) SSL_CTX_check_private_key;
  decltype(&::SSL_CTX_set_default_passwd_cb) SSL_CTX_set_default_passwd_cb;
  decltype(&::SSL_CTX_set_default_passwd_cb_userdata) SSL_CTX_set_default_passwd_cb_userdata;
  decltype(&::SSL_CTX_set_default_verify_paths) SSL_CTX_set_default_verify_paths;
  decltype(&::SSL_CTX_load_verify_locations) SSL_CTX_load_verify_locations;
  decltype(&::SSL_CTX_set_info_callback) SSL_CTX_set_info_callback;
  decltype(&::SSL_CTX_set_verify) SSL_CTX_set_verify;
  decltype(&::SSL_CTX_set_verify_depth) SSL_CTX_set_verify_depth;
  decltype(&::SSL_CTX_get_verify_depth) SSL_CTX_get_verify_depth;
  decltype(&::SSL_CTX_set_session_id_context) SSL_CTX_set_session_id_context;
  decltype(&::SSL_load_client_CA_file) SSL_load_client_CA_file;
  decltype(&::SSL_CTX_set_client_CA_list) SSL_CTX_set_client_CA_list;
  decltype(&::SSL_new) SSL_new;
  decltype(&::SSL_free) SSL_free;
  decltype(&::SSL_ctrl) SSL_ctrl;
  decltype(&::SSL_set_bio) SSL_set_bio;
  decltype(&::SSL_set_ex_data) SSL_set_ex_data;
  decltype(&::SSL_get_ex_data) SSL_get_ex_data;
  decltype(&::SSL_get_ex_data_X509_STORE_CTX_idx) SSL_get_ex_data_X509_STORE_CTX_idx;
  decltype(&::SSL_get0_param) SSL_get0_param;
  decltype(&::SSL_connect) SSL_connect;
  decltype(&::SSL_accept) SSL_accept;
  decltype(&::SSL_read) SSL_read;
  decltype(&::SSL_write) SSL_write;
  decltype(&::SSL_has_pending) SSL_has_pending;
  decltype(&::SSL_get_error) SSL_get_error;
  decltype(&::SSL_get_verify_result) SSL_get_verify_result;
  decltype(&::SSL_shutdown) SSL_shutdown;
  decltype(&::SSL_state_string_long) SSL_state_string_long;
  decltype(&::SSL_get_current_cipher) SSL_get_current_cipher;
  decltype(&::SSL_CIPHER_get_name) SSL_CIPHER_get_name;
  decltype(&::SSL_CIPHER_get_version) SSL_CIPHER_get_version;
  decltype(&::SSL_CIPHER_get_bits) SSL_CIPHER_get_bits;
  decltype(&::SSL_CIPHER_description) SSL_CIPHER_description;
  // crypto library
  decltype(&::BIO_meth_new) BIO_meth_new;
  decltype(&::BIO_meth_set_read) BIO_meth_set_read;
  decltype(&::BIO_meth_set_write) BIO_meth_set_write;
  decltype(&::BIO_meth_set_ctrl) BIO_meth_set_ctrl;
  decltype(&::BIO_new) BIO_new;
  decltype(&::BIO_set_data) BIO_set_data;
  decltype(&::BIO_get_data) BIO_get_data;
  decltype(&::BIO_set_init) BIO_set_init;
  decltype(&::X509_NAME_oneline) X509_NAME_oneline;
  decltype(&::X509_get_subject_name) X509_get_subject_name;
  decltype(&::X509_get_issuer_name) X509_get_issuer_name;
  decltype(&::X509_STORE_CTX_get_current_cert) X509_STORE_CTX_get_current_cert;
  decltype(&::X509_STORE_CTX_get_error) X509_STORE_CTX_get_error;
  decltype(&::X509_STORE_CTX_set_error) X509_STORE_CTX_set_error;
  decltype(&::X509_STORE_CTX_get_error_depth) X509_STORE_CTX_get_error_depth;
  decltype(&::X509_STORE_CTX_get_ex_data) X509_STORE_CTX_get_ex_data;
  decltype(&::X509_verify_cert_error_string) X509_verify_cert_error_string;
  decltype(&::X509_VERIFY_PARAM_set1_host) X509_VERIFY_PARAM_set1_host;
  decltype(&::X509_VERIFY_PARAM_set_hostflags) X509_VERIFY_PARAM_set_hostflags;
  decltype(&::X509_VERIFY_PARAM_set1_ip_asc) X509_VERIFY_PARAM_set1_ip_asc;
  decltype(&::ERR_get_error) ERR_get_error;
  decltype(&::ERR_error_string_n) ERR_error_string_n;
  decltype(&::ERR_clear_error) ERR_clear_error;
};

// The file names of one crypto library and its SSL library.
struct TSSLLibraryFiles {
  std::string crypto;
  std::string ssl;
};

// The pairs tried in order, the newest library first. Replaceable before the first load.
extern std::vector<TSSLLibraryFiles> SSLLibraryFiles;

// Opens the libraries and starts them, once per process (a failed attempt is tried again on
// the next call). Raises ENetOSSLCouldNotLoadSSLLibrary "Could not load SSL library." when no
// pair opens with every required function, or when the library does not start.
const TSSLLibrary& LoadSSLLibrary();

// The library's text for the oldest queued error (the queue is emptied), or empty when none.
std::string TakeSSLErrorText(const TSSLLibrary& library);

}  // namespace lumora::net
