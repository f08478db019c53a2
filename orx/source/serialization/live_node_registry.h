// The node objects of a storage document that are alive. Node objects may be released on any
// thread while another one walks the registry, so every use takes its lock.
#pragma once

#include <algorithm>
#include <mutex>
#include <vector>

namespace orx {

template <class Node>
class LiveNodeRegistry {
public:
    // Throws std::bad_alloc, and the node is not registered then.
    void Add(Node* node)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        nodes_.push_back(node);
    }

    void Remove(Node* node)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        nodes_.erase(std::remove(nodes_.begin(), nodes_.end(), node), nodes_.end());
    }

    // Calls `use(nodes)` with the registered nodes under the lock: a node released meanwhile
    // waits until the call is over.
    template <class Use>
    void WithNodes(Use use)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        use(static_cast<const std::vector<Node*>&>(nodes_));
    }

private:
    std::mutex mutex_;
    std::vector<Node*> nodes_;
};

}  // namespace orx
