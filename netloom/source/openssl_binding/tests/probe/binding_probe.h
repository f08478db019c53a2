// The exports of the binding probe: a module built from the binding as the network module
// carries it, whose loader calls the tests watch and steer (dlopen, dlsym, dlclose and dladdr
// go through the probe, which reports them to the test program's recorder).
#pragma once

extern "C" {

// OpenSslBinding::LoadCrypto (probe_load_crypto) or LoadSsl (probe_load_ssl): 0, or -1 with the
// exception's text in `error`.
using ProbeLoad = int (*)(char* error, int size);
using ProbeAction = void (*)();
// SSLeay through its forwarding function.
using ProbeVersion = unsigned long (*)();
// A text made through the variadic forwarding functions ("%d-%s" with 42 and "x"): its length,
// or -1.
using ProbeText = int (*)(char* out, int size);
// One check of a function that 3.0 serves under another name or not at all (probe_check for
// libcrypto, probe_ssl_check for libssl): its result.
using ProbeCheck = long (*)(const char* name);
// Makes dladdr fail (true) or pass again.
using ProbeFailModulePath = void (*)(bool fail);
// Makes dladdr report `path` as the module's file (null: the real one).
using ProbeFakeModulePath = void (*)(const char* path);
// Makes dlopen of exactly `path` fail (null: none).
using ProbeRefuseOpen = void (*)(const char* path);
// pthread_mutex_lock calls of the probe so far.
using ProbeCount = long (*)();
// The libssl table's entry of `name`.
using ProbeEntry = const void* (*)(const char* name);

}  // extern "C"
