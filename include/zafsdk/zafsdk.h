/* The C interface of the anti-spam SDK (libzafsdk.so.6): the only header a host program
 * includes. Objects never cross this interface: the host holds 32-bit handles, which are never
 * 0, into the SDK's tables. Every function returns a _zaf_error_t value unless said otherwise
 * and never lets an exception out. On 32-bit x86 the library is built with 64-bit time_t
 * (_TIME_BITS=64, _FILE_OFFSET_BITS=64): host programs are built the same way. */
#ifndef ZAFSDK_ZAFSDK_H
#define ZAFSDK_ZAFSDK_H

#include <stdint.h>
#include <time.h>

/* The library's time_t has 64 bits (ZAF_GetDatabaseDate writes 8 bytes). The C library of a
 * 32-bit target gives 32 unless the host asks for 64, and a host built so would lose the 4
 * bytes after its variable: it does not compile. */
#if defined(__GLIBC__) && defined(__TIMESIZE) && __TIMESIZE == 32 && !defined(__USE_TIME_BITS64)
#error "zafsdk.h: time_t has 32 bits here, the SDK's has 64: compile with -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64 (pkg-config --cflags zafsdk and the CMake target zafsdk::zafsdk add both)"
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t _zaf_engine_t;
typedef uint32_t _zaf_message_t;
typedef uint32_t _zaf_check_result_t;
typedef uint32_t _zaf_event_t;
typedef uint32_t _zaf_scan_id_t;

typedef enum {
    ZAF_S_OK = 0,
    ZAF_S_TRUE = 1,
    ZAF_S_FALSE = 2,
    ZAF_S_NOTHING_TO_UPDATE = 3,
    ZAF_E_FAILED = 4,
    ZAF_E_NOT_SUPPORTED = 5,
    ZAF_E_BAD_PARAMETER = 6,
    ZAF_E_NOT_INITIALIZED = 7,
    ZAF_E_NO_MEMORY = 8,
    ZAF_E_IO = 9,
    ZAF_E_BASES_CORRUPTED = 10,
    ZAF_E_CANCELED = 11,
    /* 12 to 15 are reserved and never returned. */
    ZAF_E_TIMEOUT = 16,
    ZAF_E_ALREADY_INITIALIZED = 17,
    ZAF_E_FILE_NOT_FOUND = 18,
    ZAF_E_ACCESS_DENIED = 19,
    ZAF_E_SCANNING_QUEUE_FULL = 20,
    ZAF_E_SERVICE_DISABLED = 21,
    ZAF_E_ALREADY_STARTED = 22,
    ZAF_E_BASES_INVALID_SIGNATURE = 23,
    ZAF_E_UPDATE_FAILED = 24
} _zaf_error_t;

/* The verdict of a scan. */
typedef enum {
    NOT_SPAM = 0,
    ERROR = 1,
    SPAM = 2,
    PROBABLE = 3,
    AUTO_RESPONDER = 4,
    BLACKLISTED = 5,
    TRUSTED_SOURCE = 6,
    MASS_MAIL = 7,
    QUARANTINED = 8
} _zaf_status_t;

/* The detection technologies that the engine's options switch on and off. */
typedef enum {
    HEURISTIC = 0,
    DMARC = 1,
    DNS_HEURISTIC = 2,
    LISTS = 3,
    ANTI_PHISHING = 4,
    IP_REPUTATION = 5,
    CLOUD = 6,
    VELTA = 7,
    REPUTATION_FILTERING = 8,
    GRAPHICAL_ANALYSIS = 9,
    ATTACHMENT_ANALYSIS = 10,
    OBSCENE_FILTRATION = 11,
    EASTERN_LANGUAGES_FILTRATION = 12,
    ZAF_PROVIDE_STATISTICS = 13,
    ANTI_SPAM = 14,
    CYRILLIC_FILTRATION = 15
} _zaf_option_t;

/* The engine's white and black lists. */
typedef enum {
    WHITE_PHRASE = 0,
    BLACK_PHRASE = 1,
    WHITE_IP = 2,
    BLACK_IP = 3,
    WHITE_EMAIL = 4,
    BLACK_EMAIL = 5,
    BLACK_SUR = 6,
    BLACK_DNS = 7
} _zaf_list_type_t;

/* Event codes; 4 to 7 are reserved and never raised. */
typedef enum {
    INVALID = 0,
    DATABASES_UPDATED = 1,
    DATABASES_UPDATE_FAILED = 2,
    NOTHING_TO_UPDATE = 3,
    PROXY_CONNECTION_FAILED = 8,
    PROXY_AUTHORIZATION_FAILED = 9
} _zaf_event_code_t;

/* The severity of an event, which follows from its code. */
typedef enum {
    SEVERITY_INVALID = 0,
    SEVERITY_INFO = 1,
    SEVERITY_ERROR = 2
} _zaf_event_severity_t;

typedef enum {
    ZAF_PROXY_AUTH_AUTO = 0,
    ZAF_PROXY_AUTH_BASIC = 1,
    ZAF_PROXY_AUTH_NTLM = 2
} _zaf_proxy_auth_t;

/* Called on the thread that meets the event; the event handle is valid until it returns. */
typedef void (*zaf_event_callback_t)(_zaf_engine_t engine, _zaf_event_t event, void* userData);
/* Called when an asynchronous scan ends; the result belongs to the SDK and is valid until the
 * callback returns. */
typedef void (*zaf_async_callback_t)(_zaf_scan_id_t scanId, _zaf_status_t status,
                                     _zaf_check_result_t result, void* context);

/* Engine. apiVersion must be 1; workingDir and updateDir (the databases directory) must be
 * given. One engine exists per process. */
_zaf_error_t ZAF_CreateEngine(_zaf_engine_t* engine, int apiVersion, const char* workingDir,
                              const char* updateDir);
/* Tears the engine down and frees its handle. Asynchronous scans still queued are withdrawn
 * and running ones waited for. Synchronous scans (ZAF_ScanMessage) of the engine still running
 * are waited for at most the scan time-out (ZAF_SetTimeout; the default 6000 ms when scans have
 * none) plus one second; meanwhile other calls on the engine wait and no scan starts. When a
 * scan is still running then (a check that ignores its time-out), ZAF_E_TIMEOUT is returned
 * and nothing is torn down: the handle stays valid and the engine usable, and the call may be
 * repeated once the scan has returned. ZAF_E_NOT_SUPPORTED from the engine's own callbacks,
 * which the tear-down would wait for. */
_zaf_error_t ZAF_DestroyEngine(_zaf_engine_t engine);
/* Seconds since 1970-01-01 UTC of the installed databases; ZAF_E_FAILED when they carry no
 * date. */
_zaf_error_t ZAF_GetDatabaseDate(_zaf_engine_t engine, time_t* databaseDate);
/* Starts the engine in process with its options; with CLOUD on it loads the network module and
 * the cloud client facade, with IP_REPUTATION as well the reputation module librepscope, and
 * fails without them. ANTI_PHISHING with ANTI_SPAM needs the heuristic module of the databases:
 * without it, or when its digest is not the one the databases list, the call fails. */
_zaf_error_t ZAF_InitializeInprocMode(_zaf_engine_t engine);

/* Database updates from a directory or URL, or the maker's servers (or both). updateInterval
 * in seconds, 0 for the default of 60. */
_zaf_error_t ZAF_Update(_zaf_engine_t engine, const char* updateSource, int updateFromQDServers);
_zaf_error_t ZAF_AutoUpdate(_zaf_engine_t engine, unsigned updateInterval,
                            const char* updateSource, int updateFromQDServers);

/* Settings. All but the option query, the proxy and the backup calls are refused with
 * ZAF_E_ALREADY_INITIALIZED after ZAF_InitializeInprocMode. */
_zaf_error_t ZAF_IsOptionEnabled(_zaf_engine_t engine, _zaf_option_t option);
_zaf_error_t ZAF_EnableOption(_zaf_engine_t engine, _zaf_option_t option);
_zaf_error_t ZAF_DisableOption(_zaf_engine_t engine, _zaf_option_t option);
/* 0 means no time limit; otherwise at least 2000 ms. */
_zaf_error_t ZAF_SetTimeout(_zaf_engine_t engine, unsigned timeout_ms);
/* messageTTL in minutes (0: 40), storageSize in MiB (0: 100). */
_zaf_error_t ZAF_ConfigureReputationFiltering(_zaf_engine_t engine, unsigned messageTTL,
                                              unsigned storageSize);
/* 0 means the default of 16. */
_zaf_error_t ZAF_SetMaxAsyncCheckThreads(_zaf_engine_t engine, unsigned threadCount);
/* In KiB, at most 4194303; 0 means no cloud cache. */
_zaf_error_t ZAF_SetCloudCacheSize(_zaf_engine_t engine, unsigned cacheSize);
_zaf_error_t ZAF_AddToList(_zaf_engine_t engine, _zaf_list_type_t list_type, const char* item);
_zaf_error_t ZAF_SetProxySettings(_zaf_engine_t engine, const char* host, int port,
                                  const char* login, const char* password,
                                  _zaf_proxy_auth_t authType);
/* The folder text stays valid until the engine is destroyed. */
_zaf_error_t ZAF_GetDatabasesBackupSettings(_zaf_engine_t engine, uint16_t* enable,
                                            const char** pBackupFolder);
_zaf_error_t ZAF_SetDatabasesBackupSettings(_zaf_engine_t engine, uint16_t enable,
                                            const char* backupFolder);

/* Messages: raw RFC 822 text in memory or in a file, with the SMTP envelope. */
_zaf_error_t ZAF_PrepareMessage(_zaf_message_t* message, const char* data, uint32_t size);
_zaf_error_t ZAF_PrepareFile(_zaf_message_t* message, const char* messagePath,
                             const char* smtpDataPath);
_zaf_error_t ZAF_DestroyMessage(_zaf_message_t message);
/* Address bytes in network order. */
_zaf_error_t ZAF_MessageSetIp4Address(_zaf_message_t message, const unsigned char* address);
_zaf_error_t ZAF_MessageSetIp6Address(_zaf_message_t message, const unsigned char* address);
_zaf_error_t ZAF_MessageSetHeloName(_zaf_message_t message, const char* heloName);
_zaf_error_t ZAF_MessageSetClientName(_zaf_message_t message, const char* clientName);
_zaf_error_t ZAF_MessageSetMailFrom(_zaf_message_t message, const char* mailFrom);
_zaf_error_t ZAF_MessageAddRecipient(_zaf_message_t message, const char* recipient);

/* Check results. The getters answer NULL, -1 or 0 for an unknown handle or a failed scan. */
const char* ZAF_GetResultMethod(_zaf_check_result_t result);
int ZAF_GetResultRating(_zaf_check_result_t result);
_zaf_error_t ZAF_GetResultError(_zaf_check_result_t result);
const char** ZAF_GetResultServiceHeaders(_zaf_check_result_t result, int* count);
_zaf_error_t ZAF_GetMessageUrls(_zaf_check_result_t result, const char*** urls, int* count);
_zaf_error_t ZAF_DestroyCheckResult(_zaf_check_result_t result);
/* Returns a verdict; the error, if any, is in the result. */
_zaf_status_t ZAF_CheckIpReputation(_zaf_engine_t engine, const char* ip,
                                    _zaf_check_result_t* result);

/* Events. A null callback removes the engine's callback. */
_zaf_error_t ZAF_SetEventCallback(_zaf_engine_t engine, zaf_event_callback_t callback,
                                  void* userData);
_zaf_event_code_t ZAF_GetEventCode(_zaf_event_t event);
const char* ZAF_GetEventMessage(_zaf_event_t event);
_zaf_event_severity_t ZAF_GetEventSeverity(_zaf_event_t event);

/* Scans. ZAF_ScanMessage returns the verdict; result may be NULL. With REPUTATION_FILTERING, an
 * asynchronous scan of a clean message that the engine wants checked again later gets two
 * callbacks: QUARANTINED, then, after the message TTL, the verdict of a second scan on the
 * SDK's own thread (ERROR with ZAF_E_CANCELED when the engine is destroyed before). The scan id
 * stays valid until the second callback has returned: ZAF_WaitAsyncScan waits for it, and
 * ZAF_CancelAsyncScan drops the held message without it. */
_zaf_status_t ZAF_ScanMessage(_zaf_engine_t engine, _zaf_message_t message,
                              _zaf_check_result_t* result);
_zaf_error_t ZAF_ScanMessageAsync(_zaf_engine_t engine, _zaf_message_t message,
                                  zaf_async_callback_t callback, _zaf_scan_id_t* scanId,
                                  void* context);
_zaf_error_t ZAF_CancelAsyncScan(_zaf_scan_id_t scanId);
_zaf_error_t ZAF_WaitAsyncScan(_zaf_scan_id_t scanId);
_zaf_error_t ZAF_CancelAllAsyncScans(_zaf_engine_t engine);
_zaf_error_t ZAF_WaitAllAsyncScans(_zaf_engine_t engine);

#ifdef __cplusplus
}
#endif

#endif /* ZAFSDK_ZAFSDK_H */
