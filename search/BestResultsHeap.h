#pragma once

// Keeps the best few elements of a stream of any length in memory bounded by
// a fixed capacity. The kept elements form a binary heap whose root is the
// least good of them, so a newcomer is compared with the root only.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace brackwyn {

template <typename Element, typename IsBetter = std::function<bool(const Element&, const Element&)>>
class TopKHeap {
public:
    // A capacity below 1 keeps one element.
    TopKHeap(std::int64_t capacity, IsBetter isBetter)
        : capacity_(std::max<std::int64_t>(capacity, 1)), isBetter_(std::move(isBetter))
    {
        elements_.reserve(static_cast<std::size_t>(capacity_) + 1);
    }

    void push(Element x)
    {
        if (static_cast<std::int64_t>(elements_.size()) < capacity_) {
            elements_.push_back(std::move(x));
            siftUp(elements_.size() - 1);
        } else if (isBetter_(x, elements_.front())) {
            elements_.front() = std::move(x);
            siftDown(0);
        }
    }

    void pushAll(const std::vector<Element>& xs)
    {
        for (const auto& x : xs) push(x);
    }

    // The kept elements, best first; the heap is unchanged.
    std::vector<Element> sorted() const
    {
        std::vector<Element> copy = elements_;
        std::sort(copy.begin(), copy.end(), isBetter_);
        return copy;
    }

    std::int64_t count() const { return static_cast<std::int64_t>(elements_.size()); }
    bool isEmpty() const { return elements_.empty(); }
    std::int64_t capacity() const { return capacity_; }
    // The least good kept element.
    const Element* first() const { return elements_.empty() ? nullptr : &elements_.front(); }
    // The kept elements in heap order.
    const std::vector<Element>& elements() const { return elements_; }
    const IsBetter& isBetter() const { return isBetter_; }

    void siftUp(std::size_t i)
    {
        while (i > 0) {
            const std::size_t p = (i - 1) / 2;
            if (!isBetter_(elements_[p], elements_[i])) return;
            std::swap(elements_[p], elements_[i]);
            i = p;
        }
    }

    void siftDown(std::size_t i)
    {
        const std::size_t n = elements_.size();
        while (true) {
            std::size_t w = i;
            const std::size_t left = 2 * i + 1;
            const std::size_t right = left + 1;
            if (left < n && isBetter_(elements_[w], elements_[left])) w = left;
            if (right < n && isBetter_(elements_[w], elements_[right])) w = right;
            if (w == i) return;
            std::swap(elements_[i], elements_[w]);
            i = w;
        }
    }

private:
    std::vector<Element> elements_;
    std::int64_t capacity_;
    IsBetter isBetter_;
};

}  // namespace brackwyn
