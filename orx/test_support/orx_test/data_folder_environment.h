// An IUpdaterEnvironment double that expands exactly "%Data%" to a chosen folder, or answers
// every expansion with a programmed failure. It lives on the test's stack: a count of 0 destroys
// nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "orx/iupdater_environment.h"

namespace orx_test {

class DataFolderEnvironment final : public orx::IUpdaterEnvironment {
public:
    explicit DataFolderEnvironment(std::u16string data_folder = u"")
        : data_folder_(std::move(data_folder))
    {
    }
    DataFolderEnvironment(const DataFolderEnvironment&) = delete;
    DataFolderEnvironment& operator=(const DataFolderEnvironment&) = delete;

    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;

    // Any other text than "%Data%" gives eNotFound, as an unknown name does.
    orx::result_t ExpandString(const char16_t* text, orx::string_t& out) override;

    void set_data_folder(std::u16string folder) { data_folder_ = std::move(folder); }
    // From now on every expansion returns `code` and leaves its output untouched (sOk: expand).
    void FailWith(orx::result_t code) { failure_ = code; }

    std::uint32_t refs() const { return refs_; }

private:
    std::atomic<std::uint32_t> refs_{0};
    std::u16string data_folder_;
    orx::result_t failure_ = orx::sOk;
};

}  // namespace orx_test
