// Names to numbers, for the thousands of lookups of one conversion: one
// open-addressed array of eight-byte slots, so that adding a name allocates
// nothing of its own and a lookup touches one or two cache lines. The index
// keeps no names: the owner already holds them (a key's name is on its line,
// a section's in its header), and each call passes a function that tells
// whether the number stands for a name, matching names as CaseInsensitive.h
// says.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "text/CaseInsensitive.h"

namespace gembroke::platform {

class NameIndex {
public:
    static constexpr std::uint32_t None = std::numeric_limits<std::uint32_t>::max();

    // What the index files a name under. A caller that looks a name up and
    // then adds it passes the hash to both, so the name is hashed once.
    static std::uint32_t hashOf(std::string_view name) { return static_cast<std::uint32_t>(caseFoldedHash(name)); }

    // Adds the name with its value unless a name that matches it is there
    // already: the first one added keeps its value. False when it was there.
    // isNamed(value, name) must tell for every value added so far.
    template <class IsNamed>
    bool add(std::string_view name, std::size_t value, const IsNamed& isNamed)
    {
        return add(name, hashOf(name), value, isNamed);
    }
    template <class IsNamed>
    bool add(std::string_view name, std::uint32_t hash, std::size_t value, const IsNamed& isNamed)
    {
        if (value >= None) throw std::length_error("too many names for one index");
        if ((count_ + 1) * 4 > slots_.size() * 3) grow();
        Slot& slot = slots_[probe(name, hash, isNamed)];
        if (slot.value != None) return false;
        slot = Slot{static_cast<std::uint32_t>(value), hash};
        ++count_;
        return true;
    }

    // The value of the name; when it is not there, it is added with `value`
    // and None is returned: one probe where a lookup that misses would be
    // followed by an add.
    template <class IsNamed>
    std::uint32_t findOrAdd(std::string_view name, std::uint32_t hash, std::size_t value, const IsNamed& isNamed)
    {
        if (value >= None) throw std::length_error("too many names for one index");
        if ((count_ + 1) * 4 > slots_.size() * 3) grow();
        Slot& slot = slots_[probe(name, hash, isNamed)];
        if (slot.value != None) return slot.value;
        slot = Slot{static_cast<std::uint32_t>(value), hash};
        ++count_;
        return None;
    }

    // The value of the name, or None.
    template <class IsNamed>
    std::uint32_t find(std::string_view name, const IsNamed& isNamed) const
    {
        return find(name, hashOf(name), isNamed);
    }
    template <class IsNamed>
    std::uint32_t find(std::string_view name, std::uint32_t hash, const IsNamed& isNamed) const
    {
        if (count_ == 0) return None;
        return slots_[probe(name, hash, isNamed)].value;
    }

    std::size_t size() const { return count_; }

    // Room for that many names in all: an owner that knows about how many it
    // will add saves the index growing, and moving every slot, on the way.
    void reserve(std::size_t names)
    {
        std::size_t slots = slots_.empty() ? 8 : slots_.size();
        while (names * 4 > slots * 3) slots *= 2;
        if (slots > slots_.size()) rehash(slots);
    }

    // Forgets every name. The slots are cleared where they are few for the
    // names just forgotten and let go where they are many, so that an index
    // serving list after list (the values of key after key) costs in
    // proportion to the names it is given, however long an earlier list was.
    void clear()
    {
        if (count_ == 0) return;
        if (slots_.size() > 16 * count_ + 64) {
            slots_ = std::vector<Slot>();
        } else {
            std::fill(slots_.begin(), slots_.end(), Slot{});
        }
        count_ = 0;
    }

private:
    struct Slot {
        std::uint32_t value = None;  // None: the slot is free
        std::uint32_t hash = 0;
    };

    // Where the name's slot is, or the free slot where it would go.
    template <class IsNamed>
    std::size_t probe(std::string_view name, std::uint32_t hash, const IsNamed& isNamed) const
    {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const Slot& slot = slots_[at];
            if (slot.value == None) return at;
            if (slot.hash == hash && isNamed(slot.value, name)) return at;
        }
    }

    void grow() { rehash(slots_.empty() ? 8 : slots_.size() * 2); }

    // `slots` is a power of two, so that a hash masked by it is a slot.
    void rehash(std::size_t slots)
    {
        std::vector<Slot> old(slots);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.value == None) continue;
            std::size_t at = slot.hash & mask;
            while (slots_[at].value != None) at = (at + 1) & mask;
            slots_[at] = slot;
        }
    }

    // At most three quarters full, so that every probe ends at a free slot soon.
    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

}  // namespace gembroke::platform
