// The stand-in cloud client facade's side door for tests. A test registers an object answering
// IHvnFacadeControl as a service of the locator the facade's objects are made with; the facade
// then reports every call and record it receives to it and takes its answer table from it.
// Without one, the table comes from the file that the environment variable kTableVariable names
// (the way for host programs of the SDK library), and without that every URL is unknown.
//
// The table has one entry per line (empty lines and lines starting with '#' are skipped):
//   url <text> <verdict> <is_phishing> <is_malware> <ttl> [skip]
//                          the answer to a query of exactly this URL; other URLs are answered
//                          with verdict 0 (unknown), ttl 0
//   extra <verdict> <is_phishing> <is_malware> <ttl>
//                          an answer appended after those of the queries (one per line)
//   delay <ms>             a request waits this long before it answers; a request whose time-out
//                          ends first gives up then and answers 0x80000221 with no answers
//   delay forever          a request never answers: it ends at its time-out
//                          Every request that waits ends at the client's Shutdown, as timed out;
//                          a time-out of 0 (kNoTimeLimit) is no limit.
//   result <hex>           what a request returns (its answers are filled unless it fails)
//   configure <hex>        what the client's Configure returns
//   apply <hex>            what the URL-reputation object's Apply returns
//   shutdown <hex>         what the client's Shutdown returns
//   sync <hex bytes>       the response bytes of MakeSyncRequest
//   sync-result <hex>      what MakeSyncRequest returns
// Answers found in the SDK's object cache are taken from there; answers from the table are put
// into it with their ttl.
#pragma once

#include <string>

#include "hvn_facade/hvn_facade_interfaces.h"
#include "orx/iobject.h"

namespace standins {

constexpr orx::clsid_t kHvnFacadeControlClassId = 0x4F1C0A00;
constexpr const char* kHvnFacadeTableVariable = "ZAF_HVN_FACADE_TABLE";

class IHvnFacadeControl : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x4F1C0A01;

    // One line per event: "factory 0x0f278645", "object 0x0f278645", "Configure", "Apply",
    // "Request 2 6000", "MakeSyncRequest zaf 010000ff...", "SetPermissions 2 3", "Shutdown",
    // "unloaded hvn_facade".
    virtual void Record(const char* event) = 0;
    // The records as the facade received them; they are the caller's, valid during the call.
    virtual void RecordClientSettings(const hvn_facade::HvnClientSettings& settings) = 0;
    virtual void RecordUrlSettings(const hvn_facade::UrlReputationSettings& settings) = 0;
    // The answer table, read at each call.
    virtual void GetTable(std::string* table) = 0;

protected:
    ~IHvnFacadeControl() = default;
};

}  // namespace standins
