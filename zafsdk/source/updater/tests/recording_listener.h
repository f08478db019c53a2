// An update event listener that records what it is told and answers OnFilesUpdated with a
// chosen result; it may run a step inside a notification. It lives in the test (a count of 0
// destroys nothing).
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "updater_facade/update_module_interfaces.h"
#include "zafsdk/source/updater/update_settings.h"

namespace updater_test {

struct ReceivedFile {
    std::u16string name, second_text, third_text, fourth_text;
    std::uint32_t kind;
    std::uint32_t values[3];
};

class RecordingListener final : public zafsdk::IUpdateEventListener {
public:
    explicit RecordingListener(std::string name = "listener") : name_(std::move(name)) {}

    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override
    {
        if (iid != 0 && iid != interface_id) {
            *out = nullptr;
            return orx::eNoInterface;
        }
        AddRef();
        *out = static_cast<IUpdateEventListener*>(this);
        return orx::sOk;
    }

    orx::result_t OnEvent(const void*) override
    {
        Note("event");
        return orx::eUnexpected;  // ignored by the hub
    }
    orx::result_t OnFilesUpdated(const orx::vector_t<zafsdk::UpdatedFileEntry>* files) override
    {
        Note("files");
        for (const zafsdk::UpdatedFileEntry& entry : *files)
            files_.push_back({std::u16string(entry.name.view()),
                              std::u16string(entry.second_text.view()),
                              std::u16string(entry.third_text.view()),
                              std::u16string(entry.fourth_text.view()),
                              entry.kind,
                              {entry.values[0], entry.values[1], entry.values[2]}});
        return files_result;
    }
    orx::result_t OnComponentUpdated(const orx::string_t* component) override
    {
        Note("component " + std::string(component->begin(), component->end()));
        return orx::eUnexpected;  // ignored by the hub
    }

    // The notifications in order, each as "<name>: <what>", shared by several listeners.
    std::vector<std::string>* journal = nullptr;
    orx::result_t files_result = orx::sOk;
    std::function<void()> inside;  // run once, at the next notification
    const std::vector<ReceivedFile>& files() const { return files_; }
    std::uint32_t refs() const { return refs_; }

private:
    void Note(const std::string& what)
    {
        if (journal)
            journal->push_back(name_ + ": " + what);
        if (inside) {
            auto step = std::move(inside);
            inside = nullptr;
            step();
        }
    }

    const std::string name_;
    std::atomic<std::uint32_t> refs_{0};
    std::vector<ReceivedFile> files_;
};

}  // namespace updater_test
