// The binding probe (see binding_probe.h): both bindings as the module carries them.
#include "binding_probe.h"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "libcrypto_binding.h"
#include "libssl_api.h"
#include "libssl_binding.h"

extern "C" {
// With the linker's --wrap option, a call of the plain name inside the module lands in the __wrap_
// function and only the __real_ name reaches the original. The wrappers and Report therefore call
// these names; the plain ones would lead back into the wrappers.
void* __real_dlopen(const char* path, int flags);
void* __real_dlsym(void* handle, const char* name);
int __real_dlclose(void* handle);
int __real_dladdr(const void* address, Dl_info* info);
int __real_pthread_mutex_lock(pthread_mutex_t* mutex);
}

namespace {

// Atomic because the counted calls can come from several threads at once. Its constant initialiser
// makes it valid even for locks taken while the module's other globals are still being
// constructed.
std::atomic<long> g_mutexLocks{0};
bool g_failModulePath = false;
// Owns the text that dli_fname points to after a faked dladdr, so changing it can invalidate a
// path handed out earlier.
std::string g_fakeModulePath;
std::string g_refusedPath;

// Looks the recorder up by name for every event, so the probe does not have to link against the
// test program; without a recorder the event is dropped. The lookup uses __real_dlsym, since the
// wrapped one would report itself and recurse without end.
void Report(const std::string& event)
{
    using Recorder = void (*)(const char*);
    const auto record =
        reinterpret_cast<Recorder>(__real_dlsym(RTLD_DEFAULT, "netloom_binding_test_event"));
    if (record)
        record(event.c_str());
}

// The binding signals a failed load by throwing, and this turns that into a return code before it
// reaches the C-linkage export. The text is cut to `size` including its terminator, and `error`
// stays untouched on success.
int Outcome(void (*load)(), char* error, int size)
{
    try {
        load();
        return 0;
    } catch (const std::exception& failure) {
        std::snprintf(error, static_cast<std::size_t>(size), "%s", failure.what());
        return -1;
    }
}

// The context lives on this stack and is laid out by the headers the probe is built with, so the
// check also depends on that layout fitting the loaded library.
bool Md5OfAbcIsKnown()
{
    static const unsigned char kExpected[MD5_DIGEST_LENGTH] = {
        0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
        0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
    MD5_CTX context;
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5_Init(&context);
    MD5_Update(&context, "abc", 3);
    MD5_Final(digest, &context);
    return std::memcmp(digest, kExpected, sizeof digest) == 0;
}

// Packs two findings into one number: the element count times ten, plus one when index 1 holds
// "b". Two pushes that keep their order give 2 * 10 + 1 = 21. sk_free releases only the stack,
// which is right here because the elements are literals.
long StackRoundTrip()
{
    OPENSSL_STACK* stack = sk_new_null();
    sk_push(stack, "a");
    sk_push(stack, "b");
    const long count = sk_num(stack);
    const bool second = std::strcmp(static_cast<const char*>(sk_value(stack, 1)), "b") == 0;
    sk_free(stack);
    return count * 10 + (second ? 1 : 0);
}

bool DuplicateIsEqual()
{
    char* copy = BUF_strdup("netloom");
    const bool equal = copy && std::strcmp(copy, "netloom") == 0;
    // The copy comes from the library's allocator, so it goes back through the library and not
    // through free().
    CRYPTO_free(copy, __FILE__, __LINE__);
    return equal;
}

bool PutErrorIsQueued()
{
    // The peek returns the newest entry of this thread's queue, so older errors are removed first.
    // The file name is compared before the second clear because it may belong to the queue entry;
    // that clear keeps the planted error away from later checks.
    ERR_clear_error();
    ERR_put_error(ERR_LIB_X509, 0, 42, "probe.c", 7);
    const char* file = nullptr;
    int line = 0;
    const unsigned long code = ERR_peek_last_error_line(&file, &line);
    const bool queued = ERR_GET_LIB(code) == ERR_LIB_X509 && ERR_GET_REASON(code) == 42 &&
                        file && std::strcmp(file, "probe.c") == 0 && line == 7;
    ERR_clear_error();
    return queued;
}

// The mode bits of the context's flags are those of the cipher it was set up with.
unsigned long ModeOfContextWith(const EVP_CIPHER* cipher)
{
    const unsigned char key[32] = {};
    const unsigned char iv[16] = {};
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    // Stays in place when the cipher setup fails, and equals neither of the modes the caller
    // compares with.
    unsigned long mode = 0xFFFF;
    if (EVP_CipherInit_ex(context, cipher, nullptr, key, iv, 1) == 1)
        mode = EVP_CIPHER_CTX_flags(context) & EVP_CIPH_MODE;
    EVP_CIPHER_CTX_free(context);
    return mode;
}

// Two ciphers of different modes are tried, so a function that answers with one fixed value cannot
// pass.
bool CipherContextFlagsAreTheCiphers()
{
    return ModeOfContextWith(EVP_aes_128_cbc()) == EVP_CIPH_CBC_MODE &&
           ModeOfContextWith(EVP_aes_256_gcm()) == EVP_CIPH_GCM_MODE;
}

bool DigestContextWorks()
{
    EVP_MD_CTX* context = EVP_MD_CTX_create();
    const bool initialised = context && EVP_DigestInit_ex(context, EVP_md5(), nullptr) == 1;
    EVP_MD_CTX_destroy(context);
    return initialised;
}

// The function must both return the sum and store it: 5 + 3 gives 8 in each place. Any
// disagreement between the two becomes -1.
long AddedUnderLock()
{
    int value = 5;
    const int result = CRYPTO_add_lock(&value, 3, 0, __FILE__, __LINE__);
    return result == value ? result : -1;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* __wrap_dlopen(const char* path, int flags)
{
    // Reported before the refusal is checked, so a refused path still shows up among the events. A
    // refusal returns null without entering the loader, hence it sets no dlerror text of its own.
    Report("dlopen " + std::string(path ? path : "(null)") + " " + std::to_string(flags));
    if (path && path == g_refusedPath)
        return nullptr;
    return __real_dlopen(path, flags);
}

__attribute__((visibility("default"))) void* __wrap_dlsym(void* handle, const char* name)
{
    // Written before the lookup, so names that are not found are recorded too and the events keep
    // the lookup order.
    Report("dlsym " + std::string(name));
    return __real_dlsym(handle, name);
}

__attribute__((visibility("default"))) int __wrap_dlclose(void* handle)
{
    // The name is read from the link map before the close, because the map may be gone afterwards.
    // Reporting first also puts this event ahead of what a library's destructors report while it
    // unloads.
    link_map* library = nullptr;
    ::dlinfo(handle, RTLD_DI_LINKMAP, &library);
    Report("dlclose " + std::string(library ? library->l_name : "?"));
    return __real_dlclose(handle);
}

__attribute__((visibility("default"))) int __wrap_dladdr(const void* address, Dl_info* info)
{
    // Zero is dladdr's own failure value; `info` is left unfilled.
    if (g_failModulePath)
        return 0;
    const int found = __real_dladdr(address, info);
    // Only the file name is replaced, and only after a real success; the other fields keep what
    // the loader found.
    if (found && !g_fakeModulePath.empty())
        info->dli_fname = g_fakeModulePath.c_str();
    return found;
}

__attribute__((visibility("default"))) int probe_load_crypto(char* error, int size)
{
    return Outcome(&OpenSslBinding::LoadCrypto, error, size);
}

__attribute__((visibility("default"))) void probe_unload_crypto() { OpenSslBinding::UnloadCrypto(); }

__attribute__((visibility("default"))) int __wrap_pthread_mutex_lock(pthread_mutex_t* mutex)
{
    // Counted before the lock is taken, so a call that is still waiting is included.
    g_mutexLocks.fetch_add(1);
    return __real_pthread_mutex_lock(mutex);
}

__attribute__((visibility("default"))) int probe_load_ssl(char* error, int size)
{
    return Outcome(&OpenSslBinding::LoadSsl, error, size);
}

__attribute__((visibility("default"))) long probe_mutex_locks() { return g_mutexLocks.load(); }

__attribute__((visibility("default"))) const void* probe_ssl_entry(const char* name)
{
    // `functions` and `entries` run in parallel: the index at which the name is found selects the
    // address. A name that the table lacks gives null.
    const OpenSslBinding::LibraryTable& table = OpenSslBinding::kSsleayTable;
    for (std::size_t i = 0; i < table.function_count; ++i) {
        if (std::strcmp(table.functions[i].name, name) == 0)
            return table.entries[i];
    }
    return nullptr;
}

// Yes-or-no checks answer 1 or 0, and -1000 marks a name that no branch knows, so a misspelt check
// cannot look like a plain failure.
__attribute__((visibility("default"))) long probe_ssl_check(const char* name)
{
    const std::string check(name);
    if (check == "SSL_library_init")
        return SSL_library_init();
    if (check == "SSL_load_error_strings") {
        SSL_load_error_strings();
        return 1;
    }
    if (check == "SSLv2_client_method")
        return SSLv2_client_method() == nullptr;
    if (check == "SSLv3_client_method")
        return SSLv3_client_method() == nullptr;
    if (check == "SSL_CTX_get_ex_new_index")
        return SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr) >= 0;
    if (check == "SSL_get0_alpn_selected") {
        // Both outputs start with values the call has to overwrite. A selected two-byte protocol
        // gives 2, null data with length 0 gives -1, and a call that writes nothing leaves 99.
        const unsigned char* data = reinterpret_cast<const unsigned char*>(name);
        unsigned int length = 99;
        SSL_get0_alpn_selected(nullptr, &data, &length);
        return data ? static_cast<long>(length) : -static_cast<long>(length) - 1;
    }
    return -1000;
}

__attribute__((visibility("default"))) unsigned long probe_ssleay() { return SSLeay(); }

__attribute__((visibility("default"))) int probe_bio_printf(char* out, int size)
{
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio)
        return -1;
    // The text is "42-x", so a full round trip through the memory BIO returns 4. Reading at most
    // size - 1 bytes leaves room for the terminator, which is added only when printing and reading
    // both succeeded.
    int length = BIO_printf(bio, "%d-%s", 42, "x");
    if (length >= 0)
        length = BIO_read(bio, out, size - 1);
    BIO_free(bio);
    if (length >= 0)
        out[length] = '\0';
    return length;
}

__attribute__((visibility("default"))) int probe_bio_snprintf(char* out, int size)
{
    return BIO_snprintf(out, static_cast<std::size_t>(size), "%d-%s", 42, "x");
}

__attribute__((visibility("default"))) void probe_err_add_error_data()
{
    ERR_add_error_data(2, "a", "b");
}

__attribute__((visibility("default"))) void probe_call_unbound() { BIO_s_mem(); }

// Results differ in kind: comparisons give 0 or 1, while others return the value itself, such as
// 21 for "sk", 32 for the SHA-256 digest size and 8 for "CRYPTO_add_lock". An unknown name gives
// -1000.
__attribute__((visibility("default"))) long probe_check(const char* name)
{
    const std::string check(name);
    if (check == "MD5")
        return Md5OfAbcIsKnown();
    if (check == "sk")
        return StackRoundTrip();
    if (check == "BUF_strdup")
        return DuplicateIsEqual();
    if (check == "ERR_put_error")
        return PutErrorIsQueued();
    if (check == "EVP_MD_size")
        return EVP_MD_size(EVP_sha256());
    if (check == "EVP_MD_type")
        return EVP_MD_type(EVP_sha256());
    // Compares the pointers, so it holds only when both calls return the very same method object.
    if (check == "EVP_dss1")
        return EVP_dss1() == EVP_sha1();
    if (check == "EVP_CIPHER_CTX_flags")
        return CipherContextFlagsAreTheCiphers();
    if (check == "EVP_MD_CTX_create")
        return DigestContextWorks();
    if (check == "CRYPTO_add_lock")
        return AddedUnderLock();
    if (check == "pqueue_new")
        return pqueue_new() == nullptr;
    if (check == "EVP_idea_cbc")
        return EVP_idea_cbc() == nullptr;
    if (check == "X509_STORE_CTX_get_ex_new_index")
        return X509_STORE_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr) >= 0;
    return -1000;
}

__attribute__((visibility("default"))) void probe_fail_module_path(bool fail)
{
    g_failModulePath = fail;
}

__attribute__((visibility("default"))) void probe_fake_module_path(const char* path)
{
    // The text is copied, so the caller's buffer need not outlive the call.
    g_fakeModulePath = path ? path : "";
}

__attribute__((visibility("default"))) void probe_refuse_open(const char* path)
{
    g_refusedPath = path ? path : "";
}

}  // extern "C"
