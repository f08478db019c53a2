/*
 * Runs several writer threads and one enumerating thread against a single object store that sits
 * on an in-memory XML document. A gate holds all of them back until every thread has been created,
 * so that their work overlaps. Each thread counts its own failures and adds them to one atomic
 * total, which the main thread checks after the joins. At the end the number of children in the
 * document shows whether any save was lost or doubled.
 */
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../record_serializer.h"
#include "../xml_test_fixture.h"
#include "orx/istorage_enumerator.h"
#include "orx/istorage_enumerator_factory.h"
#include "orx/istorage_object_store.h"
#include "orx_test/gate.h"
#include "orx_test/memory_stream.h"
#include "orx_test/tracked_record.h"
#include "storage_enumerator_factory.h"

namespace {

using orx_test::Ref;
using orx_test::TrackedRecord;

constexpr int kWriters = 4;
// Names use one letter per index counted from 'a', so more than 26 would leave the alphabet.
// Likewise the writer's number is a single digit, which limits kWriters to 10.
constexpr std::uint32_t kNamesPerWriter = 25;

class StoreThreadsTest : public orx_test::XmlFixture {
protected:
    StoreThreadsTest()
    {
        // Registered before the store is made, so the serializer is in the locator whenever the
        // store asks for it.
        locator_.Provide(orx::IStorageSerializer::service_id, &serializer_);
        auto stores = Make<orx::StorageEnumeratorFactory, orx::IStorageEnumeratorFactory>();
        orx::IStorage* xml = nullptr;
        EXPECT_EQ(factory_->OpenFromIO(&stream_, false, &xml), orx::sOk);
        xml_.reset(xml);
        orx::IStorageObjectStore* store = nullptr;
        EXPECT_EQ(stores->Create(xml_.get(), &store), orx::sOk);
        store_.reset(store);
    }

    // Saves its names and reads each back; the number of failures.
    int Write(int writer)
    {
        int failures = 0;
        for (std::uint32_t i = 0; i < kNamesPerWriter; ++i) {
            // Writer 2 at index 3 saves the value 203 under "w2nd". No two writers share a name,
            // so each can expect to read back exactly what it saved.
            const std::u16string text =
                u"w" + std::u16string(1, char16_t(u'0' + writer)) + u"n" +
                std::u16string(1, char16_t(u'a' + i));
            const orx::string_t name(text.c_str());
            TrackedRecord record(writer * 100 + i);
            const orx::SerObjectPtr object(&record, &type_.descriptor, nullptr);
            failures += orx::Failed(store_->Save(&name, &object));
            // Starts without an object, so Load has to supply one through the allocator. The ||
            // below keeps a failed Load from reaching the cast and its dereference.
            orx::SerObjectPtr loaded(nullptr, &type_.descriptor, &allocator_);
            failures += orx::Failed(store_->Load(&name, &loaded)) ||
                        static_cast<TrackedRecord*>(loaded.get())->value != record.value;
        }
        return failures;
    }

    // Walks the children again and again while they grow: a position MoveNext accepted keeps
    // its child, since nothing is removed.
    int Enumerate(const std::atomic<bool>& writing)
    {
        int failures = 0;
        orx::IStorageEnumerator* made = nullptr;
        if (orx::Failed(store_->Enumerate(&made)))
            return 1;
        Ref<orx::IStorageEnumerator> enumerator(made);
        // The body runs at least once, so the children are walked even if the writers finish
        // before this thread gets going.
        do {
            failures += orx::Failed(enumerator->Reset());
            while (enumerator->MoveNext() == orx::sOk) {
                orx::string_t name;
                failures += orx::Failed(enumerator->GetCurrentName(&name));
            }
        } while (writing);
        return failures;
    }

    orx_test::RecordSerializer serializer_;
    orx_test::TrackedRecordType type_;
    orx_test::MemoryStream stream_{"<root/>"};
    Ref<orx::IStorage> xml_;
    // Members are destroyed in reverse order: the store goes before the document, and the document
    // before the stream it was opened on.
    Ref<orx::IStorageObjectStore> store_;
};

TEST_F(StoreThreadsTest, WritersAndAnEnumeratorShareOneStore)
{
    orx_test::Gate start;
    std::atomic<bool> writing{true};
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            start.Wait();
            failures += Write(w);
        });
    }
    std::thread walker([&] {
        start.Wait();
        failures += Enumerate(writing);
    });
    start.Open();
    for (auto& writer : writers)
        writer.join();
    // Cleared only after the writers are joined, so the walker keeps going for as long as they
    // save. It must precede the walker's join, or that loop would not end.
    writing = false;
    walker.join();

    EXPECT_EQ(failures.load(), 0);
    std::uint32_t count = 0;
    ASSERT_EQ(xml_->GetChildCount(&count), orx::sOk);
    // The root starts empty and all names differ, so 4 * 25 saves must leave 100 children.
    EXPECT_EQ(count, kWriters * kNamesPerWriter);
}

}  // namespace
