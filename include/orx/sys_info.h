// What the kernel tells of the host: the operating system and the processor, each read once per
// process on first use (uname) and kept until the process ends.
#pragma once

#include <cstdint>

#include "orx/basic_string.h"
#include "orx/result_codes.h"

namespace orx::sys_info {

enum OsKind : std::int32_t {
    kLinux = 1,
    kFreeBsd = 2,
    kMacOsX = 3,
    kOpenBsd = 4,
    kOtherOs = 5,
};

enum ArchitectureKind : std::int32_t {
    kX86 = 0,
    kX64 = 1,
    kIa64 = 2,
    kOtherArchitecture = 3,
};

struct OsInfo {
    std::int32_t kind = kOtherOs;
    // From the kernel release text; major stays -1 when it holds no number at all.
    std::int32_t major = -1;
    std::int32_t minor = 0;
    std::int32_t third = 0;
    // 0, or eUnspecifiedError when the kernel identification could not be read.
    result_t result = sOk;
};

struct CpuInfo {
    std::int32_t architecture = kOtherArchitecture;
    result_t result = sOk;
};

// Fill a record from uname; a failing uname gives eUnspecifiedError and leaves it untouched.
result_t QueryOsInfo(OsInfo& info);
result_t QueryCpuInfo(CpuInfo& info);

// The classifications that the queries apply to the kernel's texts.
OsKind OsKindFromSystemName(const char* system_name);
ArchitectureKind ArchitectureFromMachine(const char* machine);
// Up to three numbers of a release text such as "2.6.32-431.el6.i686", split at blank, tab,
// carriage return, '.', '-' and ':'; a token that is no number counts as 0.
void ParseRelease(const char* release, OsInfo& info);

// The process's records, made on first use from any thread and never re-read (a failed query
// stays failed). After the process's static objects were destroyed a request throws
// SystemException "Destroyed information provider is used" (eUnspecifiedError).
const OsInfo& GetOsInfo();
const CpuInfo& GetCpuInfo();

// Vendor, OS name, version "major.minor.third" and architecture of the two records. A failed
// record returns its code with the outputs untouched; otherwise the outputs are cleared first,
// and a system of another kind returns eUnexpected with all of them empty.
result_t DescribeOs(const OsInfo& os, const CpuInfo& cpu, string_t& vendor, string_t& name,
                    string_t& version, string_t& architecture);
// DescribeOs of the process's records.
result_t GetOsDescription(string_t& vendor, string_t& name, string_t& version,
                          string_t& architecture);

}  // namespace orx::sys_info
