// A doubly linked list threaded through its elements: the task items and the wait nodes of the
// thread components are linked into at most one list at a time, without allocation.
#pragma once

#include <utility>

namespace orx {

template <class T>
class IntrusiveList;

// The links that an element carries (as a base class).
template <class T>
class IntrusiveListNode {
protected:
    IntrusiveListNode() = default;
    ~IntrusiveListNode() = default;

private:
    friend class IntrusiveList<T>;
    T* previous_ = nullptr;
    T* next_ = nullptr;
};

// Holds no references: what an element's place in a list stands for is the owner's business.
template <class T>
class IntrusiveList {
public:
    IntrusiveList() = default;
    IntrusiveList(const IntrusiveList&) = delete;
    IntrusiveList& operator=(const IntrusiveList&) = delete;
    IntrusiveList(IntrusiveList&& other) noexcept : head_(other.head_), tail_(other.tail_)
    {
        other.head_ = other.tail_ = nullptr;
    }
    // Exchanges the elements: assigned to an empty list, it leaves `other` empty.
    IntrusiveList& operator=(IntrusiveList&& other) noexcept
    {
        std::swap(head_, other.head_);
        std::swap(tail_, other.tail_);
        return *this;
    }

    bool empty() const { return head_ == nullptr; }
    T* front() const { return head_; }
    T* back() const { return tail_; }
    static T* next(const T* element) { return Links(element).next_; }
    static T* previous(const T* element) { return Links(element).previous_; }

    void PushFront(T* element) { InsertBefore(head_, element); }
    void PushBack(T* element) { InsertBefore(nullptr, element); }

    // Inserts before `position`, or at the tail when `position` is null.
    void InsertBefore(T* position, T* element)
    {
        T* previous = position ? Links(position).previous_ : tail_;
        Links(element).previous_ = previous;
        Links(element).next_ = position;
        (previous ? Links(previous).next_ : head_) = element;
        (position ? Links(position).previous_ : tail_) = element;
    }

    void Remove(T* element)
    {
        IntrusiveListNode<T>& links = Links(element);
        (links.previous_ ? Links(links.previous_).next_ : head_) = links.next_;
        (links.next_ ? Links(links.next_).previous_ : tail_) = links.previous_;
        links.previous_ = links.next_ = nullptr;
    }

    // The head, unlinked; null when the list is empty.
    T* PopFront()
    {
        T* element = head_;
        if (element)
            Remove(element);
        return element;
    }

    // Moves every element into a new list and leaves this one empty.
    IntrusiveList TakeAll() { return IntrusiveList(std::move(*this)); }

private:
    static IntrusiveListNode<T>& Links(T* element) { return *element; }
    static const IntrusiveListNode<T>& Links(const T* element) { return *element; }

    T* head_ = nullptr;
    T* tail_ = nullptr;
};

}  // namespace orx
