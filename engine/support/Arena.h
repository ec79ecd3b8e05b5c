// Objects made one after another and freed all at once, kept in blocks of many.
//
// A style or layout pass makes one object per element. Made one by one, each is
// a heap block of its own (std::deque gives every object over 512 bytes its own
// block), and Wine's heap walks a free list per allocation: after a pass over a
// page of 10^5 elements had been freed, the next pass spent most of its time in
// that walk. A block of a few hundred objects is one allocation instead.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace pellium {

template <typename T, std::size_t kBlock = 256>
class Arena {
public:
    // The object stays where it is until the arena goes (blocks never grow past their reserve).
    template <typename... Args>
    T& make(Args&&... args) {
        if (blocks_.empty() || blocks_.back().size() == kBlock) {
            blocks_.emplace_back();
            blocks_.back().reserve(kBlock);
        }
        ++size_;
        return blocks_.back().emplace_back(std::forward<Args>(args)...);
    }

    std::size_t size() const { return size_; }

    // Every object in the order it was made.
    template <typename Visit>
    void forEach(Visit visit) {
        for (std::vector<T>& block : blocks_)
            for (T& object : block) visit(object);
    }

private:
    // Moving the outer vector moves each block's buffer, not the objects in it.
    std::vector<std::vector<T>> blocks_;
    std::size_t size_ = 0;
};

}  // namespace pellium
