/* A small host program of the SDK: makes an engine in a folder, installs the databases from the
 * maker's update servers, starts the engine with the SDK's default options and scans each
 * message file it is given, writing one line per message: the file, the verdict, the rating
 * and the detection method.
 *
 *   host_scan FOLDER MESSAGE_FILE...
 *
 * Exits with 0 when every call succeeded, else with 1 after a line on standard error. */
#include <stdio.h>
#include <string.h>

#include <zafsdk/zafsdk.h>

static int Failed(const char* call, int code)
{
    fprintf(stderr, "host_scan: %s failed with %d\n", call, code);
    return 1;
}

static const char* FileName(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

static int ScanFile(_zaf_engine_t engine, const char* path)
{
    _zaf_message_t message = 0;
    _zaf_check_result_t result = 0;
    _zaf_error_t code = ZAF_PrepareFile(&message, path, NULL);
    if (code != ZAF_S_OK) return Failed("ZAF_PrepareFile", code);
    const _zaf_status_t status = ZAF_ScanMessage(engine, message, &result);
    const char* method = ZAF_GetResultMethod(result);
    printf("%s %d %d %s\n", FileName(path), (int)status, ZAF_GetResultRating(result), method ? method : "");
    int failed = 0;
    if ((code = ZAF_DestroyCheckResult(result)) != ZAF_S_OK) failed = Failed("ZAF_DestroyCheckResult", code);
    if ((code = ZAF_DestroyMessage(message)) != ZAF_S_OK) failed = Failed("ZAF_DestroyMessage", code);
    if (status == ERROR) failed = Failed("ZAF_ScanMessage", status);
    return failed;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: host_scan FOLDER MESSAGE_FILE...\n");
        return 2;
    }
    char working[4096], bases[4096];
    snprintf(working, sizeof working, "%s/Temp", argv[1]);
    snprintf(bases, sizeof bases, "%s/bases", argv[1]);

    _zaf_engine_t engine = 0;
    _zaf_error_t code = ZAF_CreateEngine(&engine, 1, working, bases);
    if (code != ZAF_S_OK) return Failed("ZAF_CreateEngine", code);
    /* Every check at the SDK's default. */
    int failed = 0;
    if ((code = ZAF_Update(engine, NULL, 1)) != ZAF_S_OK && code != ZAF_S_NOTHING_TO_UPDATE)
        failed = Failed("ZAF_Update", code);
    if (!failed && (code = ZAF_InitializeInprocMode(engine)) != ZAF_S_OK)
        failed = Failed("ZAF_InitializeInprocMode", code);
    for (int i = 2; i < argc && !failed; ++i) failed = ScanFile(engine, argv[i]);
    if ((code = ZAF_DestroyEngine(engine)) != ZAF_S_OK) failed = Failed("ZAF_DestroyEngine", code);
    return failed;
}
