/*
 * Implements a small fixed world of objects for remote calls to work on: a catalogue of two disks
 * with two partitions each and one drive per partition, an asynchronous operation that records how
 * it was called, and a locator that hands both out by service id. Answers are computed from each
 * object's number, so a caller can tell which object replied. Every object counts itself while it
 * lives, which lets LiveObjects show leaked references. Disks, partitions and drives refer to each
 * other in a ring that the catalogue's destructor has to break.
 */
#include "test_objects.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx/object_root.h"

namespace remote_peer {

namespace {

using orx::objptr_t;
using orx::result_t;

// Atomic because the last reference to an object may be dropped on a different thread from the one
// that made it.
std::atomic<int> live_objects{0};

// A private base that ties the live count to an object's lifetime. Copying is deleted because a
// copy made by a default copy constructor would be counted down without having been counted up.
class Counted {
protected:
    Counted() { ++live_objects; }
    Counted(const Counted&) = delete;
    ~Counted() { --live_objects; }
};

template <class T, class... Args>
objptr_t<T> Make(Args&&... args)
{
    // Writing through Ref() stores the raw pointer without an AddRef, so the reference that comes
    // with the new object becomes this pointer's own.
    objptr_t<T> made;
    *made.Ref() = orx::SimpleObjectFactory::New<T>(std::forward<Args>(args)...);
    return made;
}

orx::string_t Text(const std::u16string& text)
{
    // The length is passed explicitly, so the text does not depend on a terminator.
    return orx::string_t(text.data(), static_cast<std::uint32_t>(text.size()));
}

// Walks a fixed list that it owns. next_ is the element the following Next will give, and current_
// the one given last, so Current can repeat an element without moving on.
template <class Enumerator>
class TestEnumerator : public Enumerator, public orx::ObjectRootEx<orx::NoServiceStrategy>,
                       private Counted {
public:
    using Element = typename Enumerator::ElementInterface;
    using Interfaces = orx::InterfaceList<Enumerator>;
    using CreationPolicy = orx::SimpleObjectFactory;

    result_t Reset() override
    {
        // Only next_ goes back: until Next is called again, Current still gives the element handed
        // out last.
        next_ = 0;
        return orx::sOk;
    }
    result_t Next(Element** out) override
    {
        // The end is told by sFalse and a null pointer, not by a failure code. current_ is left
        // alone, so Current still gives the last element.
        if (next_ >= elements_.size()) {
            *out = nullptr;
            return orx::sFalse;
        }
        // With two elements, the first Next sets current_ to 0 and next_ to 1, the second sets
        // them to 1 and 2, and the third finds 2 >= 2 and ends.
        current_ = next_++;
        return Current(out);
    }
    result_t Current(Element** out) override
    {
        // Catches a call before the first Next as well as an empty list.
        if (current_ >= elements_.size())
            return orx::eInvalidState;
        *out = elements_[current_].get();
        (*out)->AddRef();
        return orx::sOk;
    }

protected:
    explicit TestEnumerator(std::vector<objptr_t<Element>> elements)
        : elements_(std::move(elements))
    {
    }
    ~TestEnumerator() = default;

private:
    std::vector<objptr_t<Element>> elements_;
    std::size_t next_ = 0;
    // The largest size_t value, which is beyond any list, so Current fails until Next has
    // succeeded once.
    std::size_t current_ = static_cast<std::size_t>(-1);
};

template <class Enumerator>
objptr_t<Enumerator> MakeEnumerator(
    std::vector<objptr_t<typename Enumerator::ElementInterface>> elements)
{
    objptr_t<Enumerator> made;
    *made.Ref() =
        orx::SimpleObjectFactory::New<TestEnumerator<Enumerator>>(std::move(elements));
    return made;
}

// `made` with one more reference in *out.
template <class I>
result_t HandOut(objptr_t<I> made, I** out)
{
    *out = made.get();
    // `made` gives up its own reference when this function returns; without this one the caller
    // could be left with a destroyed object.
    made->AddRef();
    return orx::sOk;
}

class TestPhysicalDisk;

class TestLogicalDrive : public orx::ILogicalDrive, public orx::ObjectRootEx<orx::NoServiceStrategy>,
                         private Counted {
public:
    using Interfaces = orx::InterfaceList<orx::ILogicalDrive>;
    using CreationPolicy = orx::SimpleObjectFactory;

    result_t GetMountPoints(orx::vector_t<orx::string_t>* paths) override
    {
        // The number becomes a letter: drive 0 is at "/mnt/a" and drive 3 at "/mnt/d".
        paths->push_back(Text(u"/mnt/" + std::u16string(1, u'a' + number_)));
        return orx::sOk;
    }
    result_t GetDriveInfo(orx::vector_t<orx::LogicalDriveInfo>* info) override
    {
        // Drive 3 answers {1, 0xCAFE0003, 2, 4000, 4096, false, false}; the first flag is true for
        // drive 0 alone.
        info->push_back({1, 0xCAFE0000u + number_, 2, 1000u * (number_ + 1), 4096, number_ == 0,
                         false});
        return orx::sOk;
    }
    result_t GetPhysicalDisk(orx::IPhysicalDisk** out) override;

protected:
    TestLogicalDrive(std::uint32_t number, orx::IPhysicalDisk* disk) : number_(number), disk_(disk)
    {
    }
    ~TestLogicalDrive() = default;

private:
    const std::uint32_t number_;
    // The disk holds its partitions, which hold their drives: the catalogue breaks the ring
    // when it goes.
    const objptr_t<orx::IPhysicalDisk> disk_;
};

class TestPartition : public orx::IPartition, public orx::ObjectRootEx<orx::NoServiceStrategy>,
                      private Counted {
public:
    using Interfaces = orx::InterfaceList<orx::IPartition>;
    using CreationPolicy = orx::SimpleObjectFactory;

    result_t GetPartitionType(std::uint32_t* type) override
    {
        *type = 0x80 + number_;
        return orx::sOk;
    }
    result_t GetLogicalDrive(orx::ILogicalDrive** out) override
    {
        *out = drive_.get();
        (*out)->AddRef();
        return orx::sOk;
    }
    result_t GetLocations(orx::vector_t<orx::DiskPartitionLocation>* locations) override
    {
        // Neighbouring partitions meet without a gap: number 0 gives {2048, 1002047} and number 1
        // gives {1002048, 2002047}.
        locations->push_back({2048u + 1000000u * number_, 2047u + 1000000u * (number_ + 1)});
        return orx::sOk;
    }
    result_t GetSubPartitions(orx::IPartitionEnumerator** out) override
    {
        // The caller gets a real enumerator with nothing in it, whose first Next answers sFalse,
        // instead of a null pointer.
        return HandOut(MakeEnumerator<orx::IPartitionEnumerator>({}), out);
    }

protected:
    // The drive is made along with its partition and takes the same number, so a partition's drive
    // is there from the start.
    TestPartition(std::uint32_t number, orx::IPhysicalDisk* disk)
        : number_(number), drive_(Make<TestLogicalDrive>(number, disk))
    {
    }
    ~TestPartition() = default;

private:
    const std::uint32_t number_;
    objptr_t<TestLogicalDrive> drive_;
};

result_t TestLogicalDrive::GetPhysicalDisk(orx::IPhysicalDisk** out)
{
    *out = disk_.get();
    disk_->AddRef();
    return orx::sOk;
}

class TestPhysicalDisk : public orx::IPhysicalDisk, public orx::ObjectRootEx<orx::NoServiceStrategy>,
                         private Counted {
public:
    using Interfaces = orx::InterfaceList<orx::IPhysicalDisk>;
    using CreationPolicy = orx::SimpleObjectFactory;

    // With 5 passed in, disk 0 answers 6 and disk 1 answers 106.
    result_t GetDiskNumber(std::uint32_t* number) override
    {
        // The caller's value comes in and is answered one up, so both directions show.
        *number = *number + 1 + 100 * number_;
        return orx::sOk;
    }
    result_t GetDevicePath(orx::string_t* path) override
    {
        // The path is read before it is overwritten: "callback" goes to the route when one was
        // given. Without a route that text is treated like any other and the device path is
        // returned.
        if (*path == Text(u"callback") && route_)
            return route_(*path);
        *path = Text(u"/dev/disk" + std::u16string(1, u'0' + number_));
        return orx::sOk;
    }
    result_t GetGeometry(orx::vector_t<orx::PhysicalDiskGeometry>* geometry) override
    {
        geometry->push_back({1024u + number_, 255, 63, 512});
        return orx::sOk;
    }
    result_t IsRemovable(bool* removable) override
    {
        *removable = !*removable;
        // Disk 1 answers sFalse, so a result other than sOk can be seen to arrive together with
        // the flipped value.
        return number_ == 1 ? orx::sFalse : orx::sOk;
    }
    result_t GetPartitions(orx::IPartitionEnumerator** out) override
    {
        // The list is rebuilt as interface pointers, the element type the enumerator takes. It
        // holds its own references, so a later DropPartitions does not empty an enumerator already
        // handed out.
        std::vector<objptr_t<orx::IPartition>> partitions;
        for (const auto& partition : partitions_)
            partitions.emplace_back(partition.get());
        return HandOut(MakeEnumerator<orx::IPartitionEnumerator>(std::move(partitions)), out);
    }

    // Kept out of the constructor because each drive takes a reference to `this`, which should
    // happen only once an owner holds the disk. Call it once per disk, as a second call would add
    // two more partitions.
    void MakePartitions()
    {
        // Numbers run on across the disks: disk 0 gets partitions 0 and 1, disk 1 gets 2 and 3.
        for (std::uint32_t i = 0; i < 2; ++i)
            partitions_.push_back(Make<TestPartition>(2 * number_ + i, this));
    }
    // The partitions hold the disk back through their drives: let go of them.
    void DropPartitions() { partitions_.clear(); }

protected:
    TestPhysicalDisk(std::uint32_t number, CallbackRoute route)
        : number_(number), route_(std::move(route))
    {
    }
    ~TestPhysicalDisk() = default;

private:
    const std::uint32_t number_;
    const CallbackRoute route_;
    std::vector<objptr_t<TestPartition>> partitions_;
};

// Owns the disks and is the one place that both closes the reference ring, through MakePartitions,
// and opens it again, through DropPartitions.
class TestDiskInformation : public orx::IDiskInformation,
                            public orx::ObjectRootEx<orx::NoServiceStrategy>,
                            private Counted {
public:
    using Interfaces = orx::InterfaceList<orx::IDiskInformation>;
    using CreationPolicy = orx::SimpleObjectFactory;

    result_t GetLogicalDrives(orx::ILogicalDriveEnumerator** out) override
    {
        // Gathers the drives through the same interfaces a client would use, disk by disk, so they
        // come out in the order 0 to 3.
        std::vector<objptr_t<orx::ILogicalDrive>> drives;
        for (const auto& disk : disks_) {
            objptr_t<orx::IPartitionEnumerator> partitions;
            disk->GetPartitions(partitions.Ref());
            objptr_t<orx::IPartition> partition;
            // The loop ends on anything but sOk, which includes the sFalse at the end of the list,
            // where `partition` is null.
            while (partitions->Next(partition.Ref()) == orx::sOk) {
                objptr_t<orx::ILogicalDrive> drive;
                partition->GetLogicalDrive(drive.Ref());
                drives.push_back(drive);
            }
        }
        return HandOut(MakeEnumerator<orx::ILogicalDriveEnumerator>(std::move(drives)), out);
    }
    result_t GetPhysicalDisks(orx::IPhysicalDiskEnumerator** out) override
    {
        std::vector<objptr_t<orx::IPhysicalDisk>> disks;
        for (const auto& disk : disks_)
            disks.emplace_back(disk.get());
        return HandOut(MakeEnumerator<orx::IPhysicalDiskEnumerator>(std::move(disks)), out);
    }
    result_t GetLogicalDrive(const orx::string_t& name, orx::ILogicalDrive** out) override
    {
        *out = nullptr;
        // "none" is known and has no drive: a null interface travels back.
        return name == Text(u"none") ? orx::sOk : orx::eNotFound;
    }
    result_t GetPhysicalDisk(const orx::string_t& name, orx::IPhysicalDisk** out) override
    {
        for (std::size_t i = 0; i < disks_.size(); ++i) {
            // Builds the same text as GetDevicePath, so a path read from a disk finds that disk
            // again: "/dev/disk1" gives the one at index 1.
            if (name == Text(u"/dev/disk" + std::u16string(1, u'0' + i))) {
                *out = disks_[i].get();
                (*out)->AddRef();
                return orx::sOk;
            }
        }
        *out = nullptr;
        return orx::eNotFound;
    }

protected:
    explicit TestDiskInformation(const CallbackRoute& route)
    {
        for (std::uint32_t i = 0; i < 2; ++i) {
            disks_.push_back(Make<TestPhysicalDisk>(i, route));
            // The disk is already held by disks_ when its drives begin to take references to it.
            disks_.back()->MakePartitions();
        }
    }
    ~TestDiskInformation()
    {
        // Without this, each disk would keep itself alive through its partitions and their drives,
        // and the live count would not fall back to 0. disks_ still holds the disk while its
        // drives let go, so it is not destroyed in the middle of clear().
        for (auto& disk : disks_)
            disk->DropPartitions();
    }

private:
    std::vector<objptr_t<TestPhysicalDisk>> disks_;
};

class TestAsyncOperation : public orx::IAsyncOperation,
                           public orx::ObjectRootEx<orx::NoServiceStrategy>,
                           private Counted {
public:
    using Interfaces = orx::InterfaceList<orx::IAsyncOperation>;
    using CreationPolicy = orx::SimpleObjectFactory;

    result_t Wait() override
    {
        {
            // The lock covers the record alone and is let go before answer_ runs, so Cancel,
            // WaitFor and record() are not held up by an answer that takes its time.
            std::lock_guard<std::mutex> lock(mutex_);
            ++record_.waits;
            record_.wait_thread = std::this_thread::get_id();
        }
        return answer_();
    }
    result_t WaitFor(std::uint32_t milliseconds) override
    {
        // Does not wait at all: it notes the timeout asked for and answers sFalse at once.
        std::lock_guard<std::mutex> lock(mutex_);
        record_.last_timeout = milliseconds;
        return orx::sFalse;
    }
    result_t Cancel() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++record_.cancels;
        return orx::sOk;
    }

    AsyncRecord record()
    {
        // Returns a copy made under the lock, so its fields belong together even while another
        // thread is calling.
        std::lock_guard<std::mutex> lock(mutex_);
        return record_;
    }

protected:
    explicit TestAsyncOperation(std::function<result_t()> answer) : answer_(std::move(answer)) {}
    ~TestAsyncOperation() = default;

private:
    const std::function<result_t()> answer_;
    std::mutex mutex_;
    AsyncRecord record_;
};

class TestServiceLocator : public orx::IServiceLocator,
                           public orx::ObjectRootEx<orx::NoServiceStrategy>,
                           private Counted {
public:
    using Interfaces = orx::InterfaceList<orx::IServiceLocator>;
    using CreationPolicy = orx::SimpleObjectFactory;

    // Chooses by service id alone; the class id is ignored.
    result_t GetInterface(orx::iid_t service_id, orx::clsid_t, void** out) override
    {
        orx::IObject* service = nullptr;
        if (service_id == kDiskService)
            service = disks_.get();
        else if (service_id == kAsyncService)
            service = operation_.get();
        // An unknown id and a known service that was given as null end the same way, and *out is
        // then left untouched.
        if (!service)
            return orx::eNotFound;
        service->AddRef();
        *out = service;
        return orx::sOk;
    }

protected:
    TestServiceLocator(orx::IDiskInformation* disks, orx::IAsyncOperation* operation)
        : disks_(disks), operation_(operation)
    {
    }
    ~TestServiceLocator() = default;

private:
    objptr_t<orx::IDiskInformation> disks_;
    objptr_t<orx::IAsyncOperation> operation_;
};

}  // namespace

// Counts enumerators, operations and locators as well as the disk objects, so an enumerator still
// held keeps the number up.
int LiveObjects() { return live_objects.load(); }

objptr_t<orx::IDiskInformation> MakeDiskCatalogue(CallbackRoute route)
{
    objptr_t<orx::IDiskInformation> made;
    *made.Ref() = orx::SimpleObjectFactory::New<TestDiskInformation>(route);
    return made;
}

objptr_t<orx::IAsyncOperation> MakeAsyncOperation(result_t code)
{
    // The code is captured by value, so the operation can outlive this call; each Wait then
    // answers with it.
    return MakeAsyncOperation([code] { return code; });
}

objptr_t<orx::IAsyncOperation> MakeAsyncOperation(std::function<result_t()> answer)
{
    objptr_t<orx::IAsyncOperation> made;
    *made.Ref() = orx::SimpleObjectFactory::New<TestAsyncOperation>(std::move(answer));
    return made;
}

AsyncRecord RecordOf(orx::IAsyncOperation* operation)
{
    // The cast is unchecked: the pointer must come from MakeAsyncOperation in this process. A
    // proxy for a remote operation has the same interface but not this class behind it.
    return static_cast<TestAsyncOperation*>(operation)->record();
}

objptr_t<orx::IServiceLocator> MakeServiceLocator(orx::IDiskInformation* disks,
                                                 orx::IAsyncOperation* operation)
{
    // The locator keeps its own references to both services, so the caller may let go of its
    // pointers afterwards.
    objptr_t<orx::IServiceLocator> made;
    *made.Ref() = orx::SimpleObjectFactory::New<TestServiceLocator>(disks, operation);
    return made;
}

}  // namespace remote_peer
